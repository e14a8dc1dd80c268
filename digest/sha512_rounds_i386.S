// The rounds of SHA-512 for 32-bit x86, with AVX-512VL, with SSE2 and (after
// them) with AVX2. The AVX-512VL rounds take the message schedule (W + K)
// made beforehand by the vector kernels in sha512_blocks_vector.cpp; the SSE2
// ones make it between their rounds, and the AVX2 ones make that of the next
// two blocks between theirs.
//
//   void quorvil_sha512_rounds_i386_avx512(uint64_t state[8], const uint64_t* schedule);
//
// W + K of rounds t and t + 1 stand at schedule[4 * (t / 2)] and the word
// after it (the other block of the pair fills the two words that follow).
//
// 32-bit x86 has eight vector registers, too few for eight working variables
// and the temporaries of a round. Only a, b, e and f stay in registers; all
// eight also live in a ring of stack slots, where each round stores its new
// a and new e. c, d, g and h are only ever read once, and straight from their
// slots as memory operands:
//   Ch(e, f, g) is made in f's register, Maj(a, b, c) in b's, and those two
//   registers then take the new e and the new a; the old a and e become the
//   next round's b and f, so a and b (and e and f) swap registers each round.
// The path from one e to the next is Sigma1 and two additions (T1, then
// d + T1: computing d + h + W + K beside T1 takes one addition off that path
// but costs two instructions a round, and the rounds are bound by how many
// instructions they issue, not by that path); a's path is Sigma0 and one
// addition.

#if defined(__i386__)

#if defined(_WIN32) || defined(__CYGWIN__)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif

// The temporaries.
#define T0 %xmm4
#define T1 %xmm5
#define T2 %xmm6
#define T3 %xmm7

// The slot of b ^ c (SSE2), after those of a to h.
#define BC 128

        .text

// dst = src1 op src2 in the three-operand AVX form. `set` (AVX512) picks
// the Sigma, Ch and Maj macros.
.macro OP set, op, src2, src1, dst
        v\op    \src2, \src1, \dst
.endm

// A move (movq, movdqa, ...) in its VEX encoding.
.macro MOVE set, op, src, dst
        v\op    \src, \dst
.endm

// Sigma(x) = rotr(x, r1) ^ rotr(x, r2) ^ rotr(x, r3) into T2, using T3 and
// `spare`.
.macro SIGMA_AVX512 x, r1, r2, r3, spare
        vprorq  $\r1, \x, T2
        vprorq  $\r2, \x, T3
        vprorq  $\r3, \x, \spare
        vpternlogq $0x96, \spare, T3, T2
.endm

// f = Ch(e, f, g) = e ? f : g, g from its slot.
.macro CH_AVX512 e, f, g
        vpternlogq $0xE2, \g, \e, \f
.endm

// b = Maj(a, b, c), c from its slot.
.macro MAJ_AVX512 a, b, c
        vpternlogq $0xE8, \c, \a, \b
.endm

// One round. a, b, e, f are registers; c, d, g, h the numbers of those
// variables' slots; wk the offset of W + K from ecx. The new e goes to f's
// register and d's slot, the new a to b's register and h's slot. A slot is
// 16 bytes, stored and read whole, so that each read is served straight from
// the store before it; only the low 8 bytes matter.
.macro ROUND set, a, b, e, f, c, d, g, h, wk
        MOVE    \set, movq, \wk(%ecx), T0
        OP      \set, paddq, (16 * \h)(%esp), T0, T0    // h + W + K
        CH_\set \e, \f, (16 * \g)(%esp)
        OP      \set, paddq, \f, T0, T0
        SIGMA_\set \e, 14, 18, 41, \f
        OP      \set, paddq, T2, T0, T0                 // T1 of the standard
        OP      \set, paddq, (16 * \d)(%esp), T0, \f   // the new e
        MOVE    \set, movdqa, \f, (16 * \d)(%esp)
        MAJ_\set \a, \b, (16 * \c)(%esp)
        OP      \set, paddq, \b, T0, T0
        SIGMA_\set \a, 28, 34, 39, T1
        OP      \set, paddq, T2, T0, \b                 // the new a
        MOVE    \set, movdqa, \b, (16 * \h)(%esp)
.endm

// Eight rounds: the slots' names move on by one each round, the registers
// of a and b, e and f swap. W + K of round r (0 to 7) stands at
// stride * 16 * (r / 2) + 8 * (r % 2) bytes from ecx.
.macro EIGHT_ROUNDS set, stride
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 2, 3, 6, 7, 0
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 1, 2, 5, 6, 8
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 0, 1, 4, 5, (\stride * 16)
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 7, 0, 3, 4, (\stride * 16 + 8)
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 6, 7, 2, 3, (\stride * 32)
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 5, 6, 1, 2, (\stride * 32 + 8)
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 4, 5, 0, 1, (\stride * 48)
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 3, 4, 7, 0, (\stride * 48 + 8)
.endm

.macro KERNEL name, set, stride
        .globl  SYMBOL(\name)
#ifdef __ELF__
        .type   SYMBOL(\name), @function
#endif
        .p2align 6
SYMBOL(\name):
        push    %ebp
        mov     %esp, %ebp
        and     $-64, %esp
        sub     $128, %esp                      // the slots of a to h
        mov     8(%ebp), %eax                   // state
        mov     12(%ebp), %ecx                  // W + K
        lea     (\stride * 640)(%ecx), %edx    // its end, after 80 rounds
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7
        MOVE    \set, movq, (8 * \i)(%eax), %xmm0
        MOVE    \set, movdqa, %xmm0, (16 * \i)(%esp)
        .endr
        MOVE    \set, movq, 0(%eax), %xmm0     // a
        MOVE    \set, movq, 8(%eax), %xmm1     // b
        MOVE    \set, movq, 32(%eax), %xmm2    // e
        MOVE    \set, movq, 40(%eax), %xmm3    // f
        .p2align 4
1:
        EIGHT_ROUNDS \set, \stride
        add     $(\stride * 64), %ecx
        cmp     %edx, %ecx
        jne     1b
        // After 80 rounds every slot holds its own variable again.
        .irp    i, 0, 1, 2, 3
        MOVE    \set, movq, (32 * \i)(%esp), %xmm0
        OP      \set, punpcklqdq, (32 * \i + 16)(%esp), %xmm0, %xmm0
        MOVE    \set, movdqu, (16 * \i)(%eax), %xmm1
        OP      \set, paddq, %xmm1, %xmm0, %xmm0
        MOVE    \set, movdqu, %xmm0, (16 * \i)(%eax)
        .endr
        mov     %ebp, %esp
        pop     %ebp
        ret
#ifdef __ELF__
        .size   SYMBOL(\name), . - SYMBOL(\name)
#endif
.endm

// ---- SSE2, the schedule between the rounds --------------------------------
// The rounds in the eight MMX registers (64-bit arithmetic in them is SSE2's
// paddq), so that the eight XMM registers are free for the message schedule,
// made between the rounds: during rounds t and t + 1 (t < 64) it makes W and
// W + K of rounds t + 16 and t + 17, and the processor runs both side by side.
// MMX register copies are not free as XMM ones are, so Sigma is made in two
// chains of shifts that copy x twice instead of six times.
//
//   void quorvil_sha512_rounds_i386_sse2(uint64_t state[8], uint64_t* schedule,
//                                        const uint64_t constants[80]);
//
// schedule: 16-byte aligned, W of the 80 rounds, then W + K of the 80 rounds;
// the caller fills the first 16 of each.

#define M0 %mm4
#define M1 %mm5
#define M2 %mm6
// W + K of round t stands at 640 + 8 * t from W[t].
#define WK 640

// dst = rotr(x, r1) ^ rotr(x, r2) ^ rotr(x, r3) for r1 < r2 < r3, using M2:
// the right shifts as ((x >> (r3 - r2) ^ x) >> (r2 - r1) ^ x) >> r1, the left
// ones as ((x << (r2 - r1) ^ x) << (r3 - r2) ^ x) << (64 - r3).
.macro MSIGMA x, r1, r2, r3, dst
        movq    \x, \dst
        psrlq   $(\r3 - \r2), \dst
        movq    \x, M2
        psllq   $(\r2 - \r1), M2
        pxor    \x, \dst
        pxor    \x, M2
        psrlq   $(\r2 - \r1), \dst
        psllq   $(\r3 - \r2), M2
        pxor    \x, \dst
        pxor    \x, M2
        psrlq   $\r1, \dst
        psllq   $(64 - \r3), M2
        pxor    M2, \dst
.endm

// As ROUND above, in MMX registers, where a register copy costs as much as
// any other instruction.
.macro MROUND a, b, e, f, c, d, g, h, wk
        movq    (WK + \wk)(%ecx), M0
        paddq   (16 * \h)(%esp), M0                     // h + W + K
        pxor    (16 * \g)(%esp), \f                     // Ch(e, f, g) in f
        pand    \e, \f
        pxor    (16 * \g)(%esp), \f
        paddq   \f, M0
        MSIGMA  \e, 14, 18, 41, \f
        paddq   \f, M0                                  // T1 of the standard
        movq    (16 * \d)(%esp), \f
        paddq   M0, \f                                  // the new e
        movq    \f, (16 * \d)(%esp)
        movq    BC(%esp), M2                            // Maj(a, b, c) in b
        movq    \a, M1
        pxor    \b, M1
        pand    M1, M2
        movq    M1, BC(%esp)
        pxor    M2, \b
        paddq   \b, M0
        MSIGMA  \a, 28, 34, 39, \b
        paddq   M0, \b                                  // the new a
        movq    \b, (16 * \h)(%esp)
.endm

// The first half of the schedule's step for round t + 16, where ecx points
// at W[t] (offset `o` bytes on): xmm1 = sigma0(W[t+1..t+2]) + W[t..t+1] + W[t+9..t+10].
.macro SCHEDULE_FIRST o
        movdqu  (\o + 8)(%ecx), %xmm0
        movdqa  %xmm0, %xmm1
        psrlq   $1, %xmm1
        movdqa  %xmm0, %xmm2
        psllq   $63, %xmm2
        pxor    %xmm2, %xmm1
        movdqa  %xmm0, %xmm2
        psrlq   $8, %xmm2
        pxor    %xmm2, %xmm1
        movdqa  %xmm0, %xmm2
        psllq   $56, %xmm2
        pxor    %xmm2, %xmm1
        psrlq   $7, %xmm0
        pxor    %xmm0, %xmm1
        paddq   (\o)(%ecx), %xmm1
        movdqu  (\o + 72)(%ecx), %xmm0
        paddq   %xmm0, %xmm1
.endm

// The second half: adds sigma1(W[t+14..t+15]), stores W and W + K.
.macro SCHEDULE_SECOND o
        movdqa  (\o + 112)(%ecx), %xmm0
        movdqa  %xmm0, %xmm3
        psrlq   $19, %xmm3
        movdqa  %xmm0, %xmm2
        psllq   $45, %xmm2
        pxor    %xmm2, %xmm3
        movdqa  %xmm0, %xmm2
        psrlq   $61, %xmm2
        pxor    %xmm2, %xmm3
        movdqa  %xmm0, %xmm2
        psllq   $3, %xmm2
        pxor    %xmm2, %xmm3
        psrlq   $6, %xmm0
        pxor    %xmm0, %xmm3
        paddq   %xmm3, %xmm1
        movdqa  %xmm1, (\o + 128)(%ecx)
        movdqu  (\o + 128)(%ecx, %esi), %xmm0
        paddq   %xmm0, %xmm1
        movdqa  %xmm1, (\o + 128 + WK)(%ecx)
.endm

// Two rounds, the first with c, d, g, h in those slots; with `schedule`,
// the schedule's step for the round 16 on. W + K of the first round stands at
// WK + o from ecx.
.macro MTWO_ROUNDS schedule, o, c, d, g, h
        MROUND  %mm0, %mm1, %mm2, %mm3, \c, \d, \g, \h, \o
.if \schedule
        SCHEDULE_FIRST \o
.endif
        MROUND  %mm1, %mm0, %mm3, %mm2, ((\c + 7) & 7), ((\d + 7) & 7), ((\g + 7) & 7), ((\h + 7) & 7), (\o + 8)
.if \schedule
        SCHEDULE_SECOND \o
.endif
.endm

.macro MEIGHT_ROUNDS schedule
        MTWO_ROUNDS \schedule, 0, 2, 3, 6, 7
        MTWO_ROUNDS \schedule, 16, 0, 1, 4, 5
        MTWO_ROUNDS \schedule, 32, 6, 7, 2, 3
        MTWO_ROUNDS \schedule, 48, 4, 5, 0, 1
.endm

        .globl  SYMBOL(quorvil_sha512_rounds_i386_sse2)
#ifdef __ELF__
        .type   SYMBOL(quorvil_sha512_rounds_i386_sse2), @function
#endif
        .p2align 6
SYMBOL(quorvil_sha512_rounds_i386_sse2):
        push    %ebp
        mov     %esp, %ebp
        push    %esi
        and     $-64, %esp
        sub     $192, %esp                      // the slots of a to h, then BC
        mov     8(%ebp), %eax                   // state
        mov     12(%ebp), %ecx                  // W, then W + K
        mov     16(%ebp), %esi                  // K
        sub     %ecx, %esi                      // K[t] stands at esi from W[t]
        lea     512(%ecx), %edx                 // W[64]
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7
        movq    (8 * \i)(%eax), %mm0
        movq    %mm0, (16 * \i)(%esp)
        .endr
        movq    0(%eax), %mm0                   // a
        movq    8(%eax), %mm1                   // b
        movq    32(%eax), %mm2                  // e
        movq    40(%eax), %mm3                  // f
        movq    %mm1, %mm4
        pxor    32(%esp), %mm4
        movq    %mm4, BC(%esp)                  // b ^ c
        .p2align 4
1:
        MEIGHT_ROUNDS 1
        add     $64, %ecx
        cmp     %edx, %ecx
        jne     1b
        add     $128, %edx                      // W[80]
        .p2align 4
2:
        MEIGHT_ROUNDS 0
        add     $64, %ecx
        cmp     %edx, %ecx
        jne     2b
        emms
        // After 80 rounds every slot holds its own variable again.
        .irp    i, 0, 1, 2, 3
        movq    (32 * \i)(%esp), %xmm0
        punpcklqdq (32 * \i + 16)(%esp), %xmm0
        movdqu  (16 * \i)(%eax), %xmm1
        paddq   %xmm1, %xmm0
        movdqu  %xmm0, (16 * \i)(%eax)
        .endr
        lea     -4(%ebp), %esp
        pop     %esi
        pop     %ebp
        ret
#ifdef __ELF__
        .size   SYMBOL(quorvil_sha512_rounds_i386_sse2), . - SYMBOL(quorvil_sha512_rounds_i386_sse2)
#endif

// ---- The message schedule of two blocks for AVX2 and AVX-512VL -------------
//   void quorvil_sha512_schedule_i386_avx2(uint64_t* w, uint64_t* schedule, const uint64_t* constants);
//   void quorvil_sha512_schedule_i386_avx512(...), the same.
// w: 32-byte aligned, 160 words, two words of each block to 32 bytes as the
// schedule stores W + K (see sha512_vector_kernel.inc); its first 32 words
// (W of rounds 0 to 15) and the first 64 words of `schedule` filled by the
// caller; constants the round constants in pairs, as `schedule` holds them.
// Each step makes W of two rounds of both blocks from the words in memory,
// all but sigma1 of the step before's words; those words stay in ymm7, so
// the path from step to step is sigma1 and one addition.

// dst = rotr(x, r1) ^ rotr(x, r2) ^ (x >> s), sigma0 or sigma1, using tmp
// and tmp2; the AVX2 form in a tree.
.macro SMALL_SIGMA_AVX2 x, r1, r2, s, dst, tmp, tmp2
        vpsrlq  $\r1, \x, \dst
        vpsllq  $(64 - \r1), \x, \tmp
        vpsrlq  $\r2, \x, \tmp2
        vpxor   \tmp, \dst, \dst
        vpsllq  $(64 - \r2), \x, \tmp
        vpxor   \tmp, \tmp2, \tmp2
        vpsrlq  $\s, \x, \tmp
        vpxor   \tmp2, \dst, \dst
        vpxor   \tmp, \dst, \dst
.endm

.macro SMALL_SIGMA_AVX512 x, r1, r2, s, dst, tmp, tmp2
        vprorq  $\r1, \x, \dst
        vprorq  $\r2, \x, \tmp
        vpsrlq  $\s, \x, \tmp2
        vpternlogq $0x96, \tmp2, \tmp, \dst
.endm

// W of step j (rounds 2j and 2j + 1); ymm7 holds W of step j - 1 and then
// of step j.
.macro SCHEDULE_STEP set, j
        vmovdqa (32 * (\j - 8))(%eax), %ymm0            // W[t-16], W[t-15]
        vmovdqa (32 * (\j - 7))(%eax), %ymm1
        vpalignr $8, %ymm0, %ymm1, %ymm1                // W[t-15], W[t-14]
        SMALL_SIGMA_\set %ymm1, 1, 8, 7, %ymm2, %ymm3, %ymm4
        vpaddq  %ymm2, %ymm0, %ymm0
        vmovdqa (32 * (\j - 3))(%eax), %ymm1
        vpalignr $8, (32 * (\j - 4))(%eax), %ymm1, %ymm1 // W[t-7], W[t-6]
        vpaddq  %ymm1, %ymm0, %ymm0
        SMALL_SIGMA_\set %ymm7, 19, 61, 6, %ymm4, %ymm5, %ymm6
        vpaddq  %ymm4, %ymm0, %ymm7
        vmovdqa %ymm7, (32 * \j)(%eax)
        vpaddq  (32 * \j)(%edx), %ymm7, %ymm0
        vmovdqa %ymm0, (32 * \j)(%ecx)
.endm

.macro SCHEDULE name, set
        .globl  SYMBOL(\name)
#ifdef __ELF__
        .type   SYMBOL(\name), @function
#endif
        .p2align 6
SYMBOL(\name):
        mov     4(%esp), %eax                   // W
        mov     8(%esp), %ecx                   // W + K
        mov     12(%esp), %edx                  // K
        vmovdqa (32 * 7)(%eax), %ymm7
        .irp    j, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39
        SCHEDULE_STEP \set, \j
        .endr
        vzeroupper
        ret
#ifdef __ELF__
        .size   SYMBOL(\name), . - SYMBOL(\name)
#endif
.endm

        SCHEDULE quorvil_sha512_schedule_i386_avx2, AVX2
        SCHEDULE quorvil_sha512_schedule_i386_avx512, AVX512

        KERNEL  quorvil_sha512_rounds_i386_avx512, AVX512, 2

// ---- AVX2, the working variables in pairs ----------------------------------
// From here on the assembler takes no AVX-512 instruction: some AVX2 forms
// written with a memory operand (a shift by an immediate of a value in
// memory) exist only in the AVX-512 encoding, which it would choose silently.
        .arch   .noavx512f
//   void quorvil_sha512_blocks_i386_avx2(uint64_t state[8], const uint64_t* schedule,
//                                        size_t blocks, const uint64_t* pair_constants,
//                                        uint64_t* next, const uint64_t* constants);
//
// The rounds of one or two blocks whose W + K stand in `schedule` (laid out
// as above, the second block 16 bytes on). When `next` is not null (two
// blocks only), the message schedule of the next two blocks is made between
// these rounds: `next` holds W of rounds 0 to 15 of both blocks in the
// schedule's layout, and W + K of those rounds 1280 bytes on; the routine
// adds W and W + K of rounds 16 to 79. constants: the round constants in
// pairs, as the schedule holds them.
//
// AVX2 has no 64-bit rotate: a Sigma takes six shifts and five XORs, and those
// shifts run on only some of the vector ports. So the working variables go in
// pairs, the e side in the low lane and the a side in the high lane: [e, a],
// [f, b], [g, c], [h, d]. One set of shifts by a count per lane (vpsrlvq,
// vpsllvq) makes BigSigma1(e) and BigSigma0(a) together, and one sequence of
// logic Ch(e, f, g) and Maj(a, b, c), which have the same form:
//   Ch(e, f, g)  = g ^ (e & (f ^ g))
//   Maj(a, b, c) = c ^ ((a ^ c) & (b ^ c))
// written as Q ^ ([e, a] & [f ^ g, b ^ c]), where Q = [g, b & c] (c ^ (c & (b ^ c))
// is b & c) needs nothing of the round's own [e, a]. With
// C = h + W + K + BigSigma1(e) + Ch(e, f, g) and T2 = BigSigma0(a) + Maj(a, b, c),
// the next [e, a] is [C, C] + [d, T2].
//
// Call [e, a] of round t X(t); [f, b] is X(t - 1), [g, c] X(t - 2) and [h, d]
// X(t - 3). X(t) and X(t - 1) are in registers (xmm0 and xmm1, which swap
// each round); every X is also stored in a ring of four stack slots, X(t) in
// slot t mod 4, from which the older two are read. xmm2 to xmm5 are the
// round's temporaries; ymm6 and ymm7 belong to the schedule of the next
// blocks, whose steps take up the vector ports the rounds leave idle.
//
// pair_constants, 16-byte aligned: the right and left shift counts of the
// three rotations of each side ([14, 28], [50, 36], [18, 34], [46, 30],
// [41, 39], [23, 25]), then the mask [all ones, 0].

// The stack: the ring, two 32-byte spills of the schedule, the end of the
// schedule's steps, the blocks left.
#define RING 0
#define SPILL0 64
#define SPILL1 96
#define STEPS_END 128
#define BLOCKS 132

// One round: x and y are the registers of X(t) and X(t - 1); z and w the
// slots of X(t - 2) and X(t - 3); wk the offset of W + K from ecx. X(t + 1)
// goes into y's register and w's slot. The shifts come first: they are the
// path from one X to the next.
.macro PAIR_ROUND x, y, z, w, wk
        vpsrlvq 0(%edx), \x, %xmm2
        vpsllvq 16(%edx), \x, %xmm3
        vpsrlvq 32(%edx), \x, %xmm4
        vpsllvq 48(%edx), \x, %xmm5
        vpxor   %xmm3, %xmm2, %xmm2
        vpxor   %xmm5, %xmm4, %xmm4
        vpsrlvq 64(%edx), \x, %xmm3
        vpsllvq 80(%edx), \x, %xmm5
        vpxor   %xmm4, %xmm2, %xmm2
        vpxor   %xmm5, %xmm3, %xmm3
        vpxor   %xmm2, %xmm3, %xmm3                     // [BigSigma1(e), BigSigma0(a)]
        vmovq   (RING + 16 * \w)(%esp), %xmm2           // [h, 0]
        vmovq   \wk(%ecx), %xmm4                        // [W + K, 0]
        vpaddq  %xmm4, %xmm2, %xmm2
        vmovdqa (RING + 16 * \z)(%esp), %xmm4           // [g, c]
        vpor    96(%edx), \y, %xmm5                     // [all ones, b]
        vpand   %xmm4, %xmm5, %xmm5                     // Q = [g, b & c]
        vpxor   %xmm4, \y, \y                           // [f ^ g, b ^ c]
        vpand   \x, \y, \y
        vpxor   %xmm5, \y, \y                           // [Ch, Maj]
        vpaddq  \y, %xmm2, %xmm2
        vpaddq  %xmm3, %xmm2, %xmm2                     // [C, T2]
        vpunpcklqdq %xmm2, %xmm2, %xmm3                 // [C, C]
        vmovdqa (RING + 16 * \w)(%esp), %xmm4
        vpunpckhqdq %xmm2, %xmm4, %xmm4                 // [d, T2]
        vpaddq  %xmm4, %xmm3, \y
        vmovdqa \y, (RING + 16 * \w)(%esp)
.endm

// One step of the next blocks' schedule, W of two rounds t, t + 1 of both
// blocks from the words of earlier steps, in four parts, one after each
// round. esi points at the step's W, edi at its constants; the words t - 16
// and so on stand 32 bytes a step back. sigma0 and sigma1 are made as two
// chains of shifts each, which need one register besides their input:
//   sigma0(x) = ((x >> 1 ^ x) >> 6 ^ x) >> 1  ^  (x << 7 ^ x) << 56
//   sigma1(x) = ((x >> 42 ^ x) >> 13 ^ x) >> 6  ^  (x << 42 ^ x) << 3
.macro STEP_PART1
        vmovdqa -224(%esi), %ymm7
        vpalignr $8, -256(%esi), %ymm7, %ymm7           // words t - 15, t - 14
        vmovdqa %ymm7, SPILL0(%esp)
        vpsrlq  $1, %ymm7, %ymm6
        vpxor   %ymm7, %ymm6, %ymm6
        vpsrlq  $6, %ymm6, %ymm6
        vpxor   %ymm7, %ymm6, %ymm6
        vpsrlq  $1, %ymm6, %ymm6
.endm

.macro STEP_PART2
        vpsllq  $7, %ymm7, %ymm7
        vpxor   SPILL0(%esp), %ymm7, %ymm7
        vpsllq  $56, %ymm7, %ymm7
        vpxor   %ymm7, %ymm6, %ymm6                     // sigma0
        vpaddq  -256(%esi), %ymm6, %ymm6                // + words t - 16, t - 15
.endm

.macro STEP_PART3
        vmovdqa -96(%esi), %ymm7
        vpalignr $8, -128(%esi), %ymm7, %ymm7           // words t - 7, t - 6
        vpaddq  %ymm7, %ymm6, %ymm6
        vmovdqa %ymm6, SPILL1(%esp)
        vmovdqa -32(%esi), %ymm7                        // words t - 2, t - 1
        vpsrlq  $42, %ymm7, %ymm6
        vpxor   %ymm7, %ymm6, %ymm6
        vpsrlq  $13, %ymm6, %ymm6
        vpxor   %ymm7, %ymm6, %ymm6
        vpsrlq  $6, %ymm6, %ymm6
.endm

.macro STEP_PART4
        vpsllq  $42, %ymm7, %ymm7
        vpxor   -32(%esi), %ymm7, %ymm7
        vpsllq  $3, %ymm7, %ymm7
        vpxor   %ymm6, %ymm7, %ymm7                     // sigma1
        vpaddq  SPILL1(%esp), %ymm7, %ymm7
        vmovdqa %ymm7, (%esi)                           // W
        vpaddq  (%edi), %ymm7, %ymm7
        vmovdqa %ymm7, 1280(%esi)                       // W + K
        add     $32, %esi
        add     $32, %edi
.endm

// Four rounds from a round t = 0 mod 4, W + K of round r (0 to 3) at
// 32 * (r / 2) + 8 * (r % 2) bytes from ecx; with `step`, one step of the
// next blocks' schedule between them.
.macro PAIR_ROUND_AND_PART x, y, z, w, wk, step, part
        PAIR_ROUND \x, \y, \z, \w, \wk
.if \step
        STEP_PART\part
.endif
.endm

.macro PAIR_FOUR_ROUNDS step
        PAIR_ROUND_AND_PART %xmm0, %xmm1, 2, 1, 0, \step, 1
        PAIR_ROUND_AND_PART %xmm1, %xmm0, 3, 2, 8, \step, 2
        PAIR_ROUND_AND_PART %xmm0, %xmm1, 0, 3, 32, \step, 3
        PAIR_ROUND_AND_PART %xmm1, %xmm0, 1, 0, 40, \step, 4
.endm

        .globl  SYMBOL(quorvil_sha512_blocks_i386_avx2)
#ifdef __ELF__
        .type   SYMBOL(quorvil_sha512_blocks_i386_avx2), @function
#endif
        .p2align 6
SYMBOL(quorvil_sha512_blocks_i386_avx2):
        push    %ebp
        mov     %esp, %ebp
        push    %ebx
        push    %esi
        push    %edi
        and     $-64, %esp
        sub     $192, %esp
        mov     8(%ebp), %eax                   // state
        mov     12(%ebp), %ecx                  // W + K
        mov     20(%ebp), %edx                  // the shift counts and the mask
        mov     16(%ebp), %ebx
        mov     %ebx, BLOCKS(%esp)
        mov     24(%ebp), %esi                  // the next blocks' W, or null
        mov     28(%ebp), %edi                  // the round constants in pairs
        xor     %ebx, %ebx                      // no steps: esi stays at null
        test    %esi, %esi
        jz      1f
        lea     1280(%esi), %ebx                // after their last step
        add     $256, %esi                      // their first step makes round 16
        add     $256, %edi
1:
        mov     %ebx, STEPS_END(%esp)
2:      // a block
        vmovq   32(%eax), %xmm0
        vmovhps 0(%eax), %xmm0, %xmm0           // X(0) = [e, a]
        vmovdqa %xmm0, (RING + 0)(%esp)
        vmovq   40(%eax), %xmm1
        vmovhps 8(%eax), %xmm1, %xmm1           // X(-1) = [f, b]
        vmovdqa %xmm1, (RING + 48)(%esp)
        vmovq   48(%eax), %xmm2
        vmovhps 16(%eax), %xmm2, %xmm2          // X(-2) = [g, c]
        vmovdqa %xmm2, (RING + 32)(%esp)
        vmovq   56(%eax), %xmm2
        vmovhps 24(%eax), %xmm2, %xmm2          // X(-3) = [h, d]
        vmovdqa %xmm2, (RING + 16)(%esp)
        lea     1280(%ecx), %ebx                // the end of this block's W + K
        .p2align 4
3:
        cmp     STEPS_END(%esp), %esi
        je      4f
        PAIR_FOUR_ROUNDS 1
        jmp     5f
4:
        PAIR_FOUR_ROUNDS 0
5:
        add     $64, %ecx
        cmp     %ebx, %ecx
        jne     3b
        // After 80 rounds X(80) is in slot 0, X(79) in slot 3, and so on.
        vmovdqa (RING + 0)(%esp), %xmm0         // [e, a]
        vmovdqa (RING + 48)(%esp), %xmm1        // [f, b]
        vmovdqa (RING + 32)(%esp), %xmm2        // [g, c]
        vmovdqa (RING + 16)(%esp), %xmm3        // [h, d]
        vpunpckhqdq %xmm1, %xmm0, %xmm4         // [a, b]
        vpunpckhqdq %xmm3, %xmm2, %xmm5         // [c, d]
        vpunpcklqdq %xmm1, %xmm0, %xmm0         // [e, f]
        vpunpcklqdq %xmm3, %xmm2, %xmm2         // [g, h]
        vpaddq  0(%eax), %xmm4, %xmm4
        vpaddq  16(%eax), %xmm5, %xmm5
        vpaddq  32(%eax), %xmm0, %xmm0
        vpaddq  48(%eax), %xmm2, %xmm2
        vmovdqu %xmm4, 0(%eax)
        vmovdqu %xmm5, 16(%eax)
        vmovdqu %xmm0, 32(%eax)
        vmovdqu %xmm2, 48(%eax)
        // The second block's W + K start 16 bytes after the first's.
        sub     $(1280 - 16), %ecx
        decl    BLOCKS(%esp)
        jnz     2b
        vzeroupper
        lea     -12(%ebp), %esp
        pop     %edi
        pop     %esi
        pop     %ebx
        pop     %ebp
        ret
#ifdef __ELF__
        .size   SYMBOL(quorvil_sha512_blocks_i386_avx2), . - SYMBOL(quorvil_sha512_blocks_i386_avx2)
#endif

#endif

#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
