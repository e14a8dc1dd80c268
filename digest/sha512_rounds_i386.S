// The 80 rounds of one SHA-512 block for 32-bit x86, with AVX-512VL, with
// AVX2 and with SSE2; the message schedule (W + K) is made beforehand, by the
// vector kernels in sha512_blocks_vector.cpp and the SSE2 one in
// sha512_digests.cpp.
//
//   void quorvil_sha512_rounds_i386_avx512(uint64_t state[8], const uint64_t* schedule);
//   void quorvil_sha512_rounds_i386_avx2(uint64_t state[8], const uint64_t* schedule);
//   void quorvil_sha512_rounds_i386_sse2(uint64_t state[8], const uint64_t* schedule);
//
// For AVX-512VL and AVX2, W + K of rounds t and t + 1 stand at
// schedule[4 * (t / 2)] and the word after it (the other block of the pair
// fills the two words that follow); for SSE2 W + K of round t is schedule[t].
//
// 32-bit x86 has eight vector registers, too few for eight working variables
// and the temporaries of a round. Only a, b, e and f stay in registers; all
// eight also live in a ring of stack slots, where each round stores its new
// a and new e. c, d, g and h are only ever read once, and straight from their
// slots as memory operands:
//   Ch(e, f, g) is made in f's register, Maj(a, b, c) in b's, and those two
//   registers then take the new e and the new a; the old a and e become the
//   next round's b and f, so a and b (and e and f) swap registers each round.
// The path from one e to the next is Sigma1 and one addition, with
// d + h + W + K computed beside it; a's path is Sigma0 and one addition.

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

// dst = src1 op src2 in the three-operand AVX forms; SSE2 copies src1 to
// dst first where they differ (never while dst is src2).
.macro OP set, op, src2, src1, dst
.ifc \set, SSE2
.ifnc \src1, \dst
        movdqa  \src1, \dst
.endif
        \op     \src2, \dst
.else
        v\op    \src2, \src1, \dst
.endif
.endm

// A move (movq, movdqa, ...), with the VEX encoding outside SSE2.
.macro MOVE set, op, src, dst
.ifc \set, SSE2
        \op     \src, \dst
.else
        v\op    \src, \dst
.endif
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

.macro SIGMA_SSE2 x, r1, r2, r3, spare
        SIGMA_SHIFTS SSE2, \x, \r1, \r2, \r3, \spare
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

.macro CH_SSE2 e, f, g
        CH_LOGIC SSE2, \e, \f, \g
.endm

// b = Maj(a, b, c), c from its slot. The AVX2 form takes it as
// b ^ ((a ^ b) & (b ^ c)), where b ^ c is the a ^ b of the round before,
// kept in the slot BC; it uses T1 and T2. So does the SSE2 form.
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

.macro MAJ_SSE2 a, b, c
        MAJ_CARRIED SSE2, \a, \b, \c
.endm

// One round. a, b, e, f are registers; c, d, g, h the numbers of those
// variables' slots; wk the offset of W + K from ecx. The new e goes to f's
// register and d's slot, the new a to b's register and h's slot. A slot is
// 16 bytes, stored and read whole, so that each read is served straight from
// the store before it; only the low 8 bytes matter.
.macro ROUND set, a, b, e, f, c, d, g, h, wk
        MOVE    \set, movq, \wk(%ecx), T0
        OP      \set, paddq, (16 * \h)(%esp), T0, T0    // h + W + K
        OP      \set, paddq, (16 * \d)(%esp), T0, T1    // d + h + W + K
        CH_\set \e, \f, (16 * \g)(%esp)
        OP      \set, paddq, \f, T0, T0
        OP      \set, paddq, \f, T1, T1
        SIGMA_\set \e, 14, 18, 41, \f
        OP      \set, paddq, T2, T0, T0                 // T1 of the standard
        OP      \set, paddq, T2, T1, \f                 // the new e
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

        KERNEL  quorvil_sha512_rounds_i386_avx512, AVX512, 2
        KERNEL  quorvil_sha512_rounds_i386_avx2, AVX2, 2
        KERNEL  quorvil_sha512_rounds_i386_sse2, SSE2, 1

#endif

#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
