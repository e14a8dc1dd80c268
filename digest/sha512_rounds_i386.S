// The 80 rounds of one SHA-512 block for 32-bit x86, with AVX-512VL, with
// AVX2 and with SSE2. For the first two the message schedule (W + K) is made
// beforehand, by the vector kernels in sha512_blocks_vector.cpp; the SSE2
// one (at the end of this file) makes it between its rounds.
//
//   void quorvil_sha512_rounds_i386_avx512(uint64_t state[8], const uint64_t* schedule);
//   void quorvil_sha512_rounds_i386_avx2(uint64_t state[8], const uint64_t* schedule);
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

// The slot of b ^ c (AVX2 and SSE2), after those of a to h.
#define BC 128

        .text

// dst = src1 op src2 in the three-operand AVX form. `set` (AVX2 or
// AVX512) only picks the Sigma, Ch and Maj macros.
.macro OP set, op, src2, src1, dst
        v\op    \src2, \src1, \dst
.endm

// A move (movq, movdqa, ...) in its VEX encoding.
.macro MOVE set, op, src, dst
        v\op    \src, \dst
.endm

// Sigma(x) = rotr(x, r1) ^ rotr(x, r2) ^ rotr(x, r3) into T2, using T3 and
// `spare`. The AVX2 form combines its six shifts in a tree.
.macro SIGMA_AVX512 x, r1, r2, r3, spare
        vprorq  $\r1, \x, T2
        vprorq  $\r2, \x, T3
        vprorq  $\r3, \x, \spare
        vpternlogq $0x96, \spare, T3, T2
.endm

.macro SIGMA_SHIFTS set, x, r1, r2, r3, spare
        OP      \set, psrlq, $\r1, \x, T2
        OP      \set, psllq, $(64 - \r1), \x, T3
        OP      \set, pxor, T3, T2, T2
        OP      \set, psrlq, $\r2, \x, T3
        OP      \set, psllq, $(64 - \r2), \x, \spare
        OP      \set, pxor, \spare, T3, T3
        OP      \set, pxor, T3, T2, T2
        OP      \set, psrlq, $\r3, \x, T3
        OP      \set, psllq, $(64 - \r3), \x, \spare
        OP      \set, pxor, \spare, T3, T3
        OP      \set, pxor, T3, T2, T2
.endm

.macro SIGMA_AVX2 x, r1, r2, r3, spare
        SIGMA_SHIFTS AVX2, \x, \r1, \r2, \r3, \spare
.endm

// f = Ch(e, f, g) = e ? f : g, g from its slot.
.macro CH_AVX512 e, f, g
        vpternlogq $0xE2, \g, \e, \f
.endm

.macro CH_LOGIC set, e, f, g
        OP      \set, pxor, \g, \f, \f
        OP      \set, pand, \e, \f, \f
        OP      \set, pxor, \g, \f, \f
.endm

.macro CH_AVX2 e, f, g
        CH_LOGIC AVX2, \e, \f, \g
.endm

// b = Maj(a, b, c), c from its slot. The AVX2 form takes it as
// b ^ ((a ^ b) & (b ^ c)), where b ^ c is the a ^ b of the round before,
// kept in the slot BC; it uses T1 and T2. So does the SSE2 kernel's.
.macro MAJ_AVX512 a, b, c
        vpternlogq $0xE8, \c, \a, \b
.endm

.macro MAJ_CARRIED set, a, b, c
        OP      \set, pxor, \a, \b, T1
        OP      \set, pand, BC(%esp), T1, T2
        MOVE    \set, movdqa, T1, BC(%esp)
        OP      \set, pxor, T2, \b, \b
.endm

.macro MAJ_AVX2 a, b, c
        MAJ_CARRIED AVX2, \a, \b, \c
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
        sub     $192, %esp                      // the slots of a to h, then BC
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
        OP      \set, pxor, 32(%esp), %xmm1, %xmm4
        MOVE    \set, movdqa, %xmm4, BC(%esp)  // b ^ c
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
        KERNEL  quorvil_sha512_rounds_i386_avx2, AVX2, 2

#endif

#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
