// SHA-512 kernels for AVX2 and AVX-512VL that keep all their 64-bit arithmetic
// in vector registers: the fast ones on 32-bit x86, which has no 64-bit
// general registers and eight vector registers.
//
// Each working variable lives in the low lane of a register. The round's sums
// are ordered so that the path from one round's e to the next is BigSigma1
// and one addition, (d + h + W + K + Ch(e, f, g)) + BigSigma1(e), and a's path
// BigSigma0 and one addition; everything else is computed beside them.
//
// The message schedule of two blocks is computed side by side in 256-bit
// registers (two words of each block), before the rounds of the two blocks.
//
// On 32-bit x86 the AVX2 kernel differs: its rounds keep the working
// variables in pairs, [e, a] in one register and so on, and make BigSigma1(e)
// and BigSigma0(a) with one set of shifts by a count per lane, because AVX2
// has no 64-bit rotate; and they make the next two blocks' schedule between
// them (sha512_rounds_i386.S).

#include <cstddef>
#include <cstdint>
#include <utility>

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

#if defined(__i386__)
// The rounds on 32-bit x86, in assembly (sha512_rounds_i386.S): with eight
// vector registers the compiler's own allocation spills and reloads the
// working variables on the path from round to round.
extern "C" {
void quorvil_sha512_rounds_i386_avx512(std::uint64_t state[8], const std::uint64_t* schedule);
// The rounds of one or two blocks with AVX2, each step of the schedule of
// the next two blocks (when `next` is not null) made between them.
void quorvil_sha512_blocks_i386_avx2(std::uint64_t state[8], const std::uint64_t* schedule, std::size_t blocks,
                                     const std::uint64_t* pairConstants, std::uint64_t* next,
                                     const std::uint64_t* constants);
// W of rounds 16 to 79 of two blocks from W of rounds 0 to 15 (in `words`,
// laid out as `schedule`), and W + K of those rounds into `schedule`: in
// assembly, so that the words just made reach the next step in a register
// (the compiler's code spills them with eight vector registers).
void quorvil_sha512_schedule_i386_avx2(std::uint64_t* words, std::uint64_t* schedule, const std::uint64_t* constants);
void quorvil_sha512_schedule_i386_avx512(std::uint64_t* words, std::uint64_t* schedule, const std::uint64_t* constants);
}
#endif

namespace {

const std::uint64_t* ConstantPairs() {
    return reinterpret_cast<const std::uint64_t*>(&quorvil_sha512_round_constant_pairs);
}

}  // namespace

// ---- AVX2 ---------------------------------------------------------------------
// Rotations in two shifts; Maj(a, b, c) as b ^ ((a ^ b) & (b ^ c)), where
// b ^ c is the previous round's a ^ b.
#pragma GCC push_options
#pragma GCC target("avx2")
namespace avx2 {

inline __m256i Rotr(__m256i x, int n) { return _mm256_or_si256(_mm256_srli_epi64(x, n), _mm256_slli_epi64(x, 64 - n)); }
inline __m256i Xor3(__m256i x, __m256i y, __m256i z) { return _mm256_xor_si256(_mm256_xor_si256(x, y), z); }
inline __m256i SmallSigma0(__m256i x) { return Xor3(Rotr(x, 1), Rotr(x, 8), _mm256_srli_epi64(x, 7)); }
inline __m256i SmallSigma1(__m256i x) { return Xor3(Rotr(x, 19), Rotr(x, 61), _mm256_srli_epi64(x, 6)); }

// rotr(x, i) ^ rotr(x, j) ^ rotr(x, k), the six shifts combined in a tree.
inline __m128i BigSigma(__m128i x, int i, int j, int k) {
    return _mm_xor_si128(_mm_xor_si128(_mm_xor_si128(_mm_srli_epi64(x, i), _mm_slli_epi64(x, 64 - i)),
                                       _mm_xor_si128(_mm_srli_epi64(x, j), _mm_slli_epi64(x, 64 - j))),
                         _mm_xor_si128(_mm_srli_epi64(x, k), _mm_slli_epi64(x, 64 - k)));
}
inline __m128i BigSigma0(__m128i x) { return BigSigma(x, 28, 34, 39); }
inline __m128i BigSigma1(__m128i x) { return BigSigma(x, 14, 18, 41); }
inline __m128i Ch(__m128i x, __m128i y, __m128i z) { return _mm_xor_si128(z, _mm_and_si128(x, _mm_xor_si128(y, z))); }

#if defined(__i386__)
#define SHA512_VECTOR_OWN_BLOCKS
#define SHA512_VECTOR_SCHEDULE_STEPS quorvil_sha512_schedule_i386_avx2
#else
#define SHA512_VECTOR_ROUNDS Rounds
#endif
#define SHA512_VECTOR_ROUND_STATE __m128i bc = _mm_xor_si128(b, c)
#define SHA512_VECTOR_MAJ(a, b, c, result)             \
    do {                                               \
        __m128i ab = _mm_xor_si128(a, b);              \
        result = _mm_xor_si128(b, _mm_and_si128(ab, bc)); \
        bc = ab;                                       \
    } while (0)

#include "digest/sha512_vector_kernel.inc"

#if defined(__i386__)
// The right and left shift counts of the rotations of BigSigma1 (low lane)
// and BigSigma0 (high lane), and a mask of the low lane; see
// sha512_rounds_i386.S.
alignas(16) constexpr std::uint64_t PairConstants[14] = {14, 28, 50, 36, 18, 34, 46, 30, 41, 39, 23, 25,
                                                         ~std::uint64_t(0), 0};

// The schedule of two blocks: W of the 80 rounds, then W + K, in the layout
// of Schedule.
struct PairSchedule {
    alignas(32) std::uint64_t words[160];
    std::uint64_t wk[160];
};
static_assert(offsetof(PairSchedule, wk) == 1280, "the assembly finds W + K 1280 bytes after W");

// W and W + K of rounds 0 to 15 of two blocks.
void FirstWords(const std::uint8_t* first, const std::uint8_t* second, PairSchedule* schedule) {
    const std::uint64_t* constants = ConstantPairs();
    for (int i = 0; i < 8; ++i) {
        __m256i w = MessageWords(first, second, i);
        _mm256_store_si256(reinterpret_cast<__m256i*>(schedule->words + 4 * i), w);
        _mm256_store_si256(reinterpret_cast<__m256i*>(schedule->wk + 4 * i),
                           _mm256_add_epi64(w, _mm256_load_si256(reinterpret_cast<const __m256i*>(constants + 4 * i))));
    }
}

// Two blocks at a time, a last odd block scheduled beside itself. The first
// two blocks' schedule is made on its own; each later one between the rounds
// of the two blocks before it.
void Blocks(std::uint64_t state[8], const std::uint8_t* data, std::size_t blocks) {
    if (blocks == 0) return;
    PairSchedule schedules[2];
    PairSchedule* current = &schedules[0];
    PairSchedule* next = &schedules[1];
    FirstWords(data, blocks >= 2 ? data + 128 : data, current);
    quorvil_sha512_schedule_i386_avx2(current->words, current->wk, ConstantPairs());
    while (blocks > 0) {
        const std::size_t now = blocks >= 2 ? 2 : 1;
        const std::size_t after = blocks - now;
        data += 128 * now;
        if (after > 0) FirstWords(data, after >= 2 ? data + 128 : data, next);
        quorvil_sha512_blocks_i386_avx2(state, current->wk, now, PairConstants, after > 0 ? next->words : nullptr,
                                        ConstantPairs());
        std::swap(current, next);
        blocks = after;
    }
}
#endif

}  // namespace avx2

void Sha512BlocksVectorAvx2(std::uint64_t state[8], const std::uint8_t* data, std::size_t blocks) {
    avx2::Blocks(state, data, blocks);
}
#pragma GCC pop_options

// ---- AVX-512VL ----------------------------------------------------------------
// One instruction rotates, and one more combines three values bit by bit
// (the immediates: 0x96 x ^ y ^ z, 0xE8 Maj(x, y, z), 0xCA Ch(x, y, z)).
#pragma GCC push_options
#pragma GCC target("avx2,avx512f,avx512vl")
namespace avx512 {

inline __m256i SmallSigma0(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 1), _mm256_ror_epi64(x, 8), _mm256_srli_epi64(x, 7), 0x96);
}
inline __m256i SmallSigma1(__m256i x) {
    return _mm256_ternarylogic_epi64(_mm256_ror_epi64(x, 19), _mm256_ror_epi64(x, 61), _mm256_srli_epi64(x, 6), 0x96);
}
inline __m128i BigSigma0(__m128i x) {
    return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 28), _mm_ror_epi64(x, 34), _mm_ror_epi64(x, 39), 0x96);
}
inline __m128i BigSigma1(__m128i x) {
    return _mm_ternarylogic_epi64(_mm_ror_epi64(x, 14), _mm_ror_epi64(x, 18), _mm_ror_epi64(x, 41), 0x96);
}
inline __m128i Ch(__m128i x, __m128i y, __m128i z) { return _mm_ternarylogic_epi64(x, y, z, 0xCA); }

#if defined(__i386__)
#define SHA512_VECTOR_ROUNDS quorvil_sha512_rounds_i386_avx512
#define SHA512_VECTOR_SCHEDULE_STEPS quorvil_sha512_schedule_i386_avx512
#else
#define SHA512_VECTOR_ROUNDS Rounds
#endif
#define SHA512_VECTOR_ROUND_STATE
#define SHA512_VECTOR_MAJ(a, b, c, result) result = _mm_ternarylogic_epi64(a, b, c, 0xE8)

#include "digest/sha512_vector_kernel.inc"

}  // namespace avx512

void Sha512BlocksVectorAvx512(std::uint64_t state[8], const std::uint8_t* data, std::size_t blocks) {
    avx512::Blocks(state, data, blocks);
}
#pragma GCC pop_options

#endif
