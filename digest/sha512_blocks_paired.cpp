// SHA-512 kernels for AVX2 and AVX-512VL that keep all their 64-bit arithmetic
// in vector registers, so that they run as fast on 32-bit x86 (eight vector
// registers, no 64-bit general registers) as on x86-64.
//
// The working variables travel in pairs, one pair to a 128-bit register:
// (a, e), (b, f), (c, g), (d, h). Each round computes BigSigma0(a) and
// BigSigma1(e) together (a rotation by a different count in each lane), and
// Maj(a, b, c) beside Ch(e, f, g); the new (a, e) then comes from three
// additions and one shuffle. A round renames the registers instead of moving
// them: the new pair lands where (d, h) was.
//
// The message schedule of two blocks is computed side by side in 256-bit
// registers (two words of each block), before the rounds of the two blocks.

#include <cstddef>
#include <cstdint>

#include "digest/sha512_internal.h"

// Built for 32-bit x86, and on x86-64 where the compiler can keep spilled
// 256-bit registers aligned (not for 64-bit Windows, GCC bug 54412).
#if defined(__i386__) || (defined(__x86_64__) && !defined(_WIN32))
#include <immintrin.h>

// The round constants as the schedule adds them to two words of two blocks:
// each two constants, then the same two again (made in sha512_digests.cpp).
struct RoundConstantPairs;
extern "C" {
#ifdef __ELF__
__attribute__((visibility("hidden")))
#endif
extern const RoundConstantPairs quorvil_sha512_round_constant_pairs;
}

namespace {

const std::uint64_t* ConstantPairs() {
    return reinterpret_cast<const std::uint64_t*>(&quorvil_sha512_round_constant_pairs);
}

}  // namespace

// ---- AVX2 ---------------------------------------------------------------------
// Rotations in two shifts; Maj and Ch as one formula g ^ (e & (f ^ g)) with
// lane 0's operands prepared: b ^ ((a ^ b) & (b ^ c)).
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {

inline __m256i Rotr(__m256i x, int n) { return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n)); }
inline __m256i Xor3(__m256i x, __m256i y, __m256i z) { return _mm256_xor_si256(_mm256_xor_si256(x, y), z); }
inline __m256i SmallSigma0(__m256i x) { return Xor3(Rotr(x, 1), Rotr(x, 8), _mm256_srli_epi64(x, 7)); }
inline __m256i SmallSigma1(__m256i x) { return Xor3(Rotr(x, 19), Rotr(x, 61), _mm256_srli_epi64(x, 6)); }

#define SHA512_PAIRED_ROUND_CONSTANTS                                                \
    const __m128i right1 = _mm_set_epi64x(14, 28), left1 = _mm_set_epi64x(50, 36);   \
    const __m128i right2 = _mm_set_epi64x(18, 34), left2 = _mm_set_epi64x(46, 30);   \
    const __m128i right3 = _mm_set_epi64x(41, 39), left3 = _mm_set_epi64x(23, 25);   \
    const __m128i lowLane = _mm_set_epi64x(0, -1)

// Lane 0: BigSigma0(a), lane 1: BigSigma1(e).
#define SHA512_PAIRED_SIGMAS(ae)                                                                          \
    _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(_mm_srlv_epi64(ae, right1), _mm_sllv_epi64(ae, left1)),     \
                                _mm_xor_si128(_mm_srlv_epi64(ae, right2), _mm_sllv_epi64(ae, left2))),    \
                  _mm_xor_si128(_mm_srlv_epi64(ae, right3), _mm_sllv_epi64(ae, left3)))

// Lane 0: Maj(a, b, c), lane 1: Ch(e, f, g).
#define SHA512_PAIRED_MAJ_CH(ae, bf, cg)                                                                  \
    _mm_xor_si128(_mm_and_si128(_mm_xor_si128(ae, _mm_and_si128(bf, lowLane)), _mm_xor_si128(bf, cg)),    \
                  _mm_blend_epi32(bf, cg, 0x0C))

#include "digest/sha512_paired_kernel.inc"

}  // namespace avx2

void Sha512BlocksPairedAvx2(std::uint64_t state[8], const std::uint8_t* data, std::size_t blocks) {
    avx2::Blocks(state, data, blocks);
}
#pragma GCC pop_options

// ---- AVX-512VL ----------------------------------------------------------------
// One instruction rotates a lane, and one more combines three values bit by
// bit (the immediates: 0x96 x ^ y ^ z, 0xE8 Maj(x, y, z), 0xCA Ch(x, y, z)).
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl")
namespace avx512 {

inline __m256i SmallSigma0(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8), _mm256_srli_epi64(x, 7), 0x96);
}
inline __m256i SmallSigma1(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61), _mm256_srli_epi64(x, 6), 0x96);
}

#define SHA512_PAIRED_ROUND_CONSTANTS                 \
    const __m128i count1 = _mm_set_epi64x(14, 28);    \
    const __m128i count2 = _mm_set_epi64x(18, 34);    \
    const __m128i count3 = _mm_set_epi64x(41, 39)

#define SHA512_PAIRED_SIGMAS(ae) \
    _mm_ternarylogic_epi64(_mm_rorv_epi64(ae, count1), _mm_rorv_epi64(ae, count2), _mm_rorv_epi64(ae, count3), 0x96)

// The first step leaves e in lane 1 for the second.
#define SHA512_PAIRED_MAJ_CH(ae, bf, cg) \
    _mm_mask_ternarylogic_epi64(_mm_mask_ternarylogic_epi64(ae, 1, bf, cg, 0xE8), 2, bf, cg, 0xCA)

#include "digest/sha512_paired_kernel.inc"

}  // namespace avx512

void Sha512BlocksPairedAvx512(std::uint64_t state[8], const std::uint8_t* data, std::size_t blocks) {
    avx512::Blocks(state, data, blocks);
}
#pragma GCC pop_options

#endif
