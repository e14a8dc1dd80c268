// The 80 rounds of one SHA-512 block for 32-bit x86, with AVX-512VL and with
// AVX2; the message schedule (W + K) is made beforehand by the vector kernels
// in sha512_blocks_vector.cpp.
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

// The slot of b ^ c (AVX2), after those of a to h.
#define BC 128

        .text

// Sigma(x) = rotr(x, r1) ^ rotr(x, r2) ^ rotr(x, r3) into T2, using T3 and
// `spare`. The AVX2 form combines its six shifts in a tree.
.macro SIGMA_AVX512 x, r1, r2, r3, spare
        vprorq  $\r1, \x, T2
        vprorq  $\r2, \x, T3
        vprorq  $\r3, \x, \spare
        vpternlogq $0x96, \spare, T3, T2
.endm

.macro SIGMA_AVX2 x, r1, r2, r3, spare
        vpsrlq  $\r1, \x, T2
        vpsllq  $(64 - \r1), \x, T3
        vpxor   T3, T2, T2
        vpsrlq  $\r2, \x, T3
        vpsllq  $(64 - \r2), \x, \spare
        vpxor   \spare, T3, T3
        vpxor   T3, T2, T2
        vpsrlq  $\r3, \x, T3
        vpsllq  $(64 - \r3), \x, \spare
        vpxor   \spare, T3, T3
        vpxor   T3, T2, T2
.endm

// f = Ch(e, f, g) = e ? f : g, g from its slot.
.macro CH_AVX512 e, f, g
        vpternlogq $0xE2, \g, \e, \f
.endm

.macro CH_AVX2 e, f, g
        vpxor   \g, \f, \f
        vpand   \e, \f, \f
        vpxor   \g, \f, \f
.endm

// b = Maj(a, b, c), c from its slot. The AVX2 form takes it as
// b ^ ((a ^ b) & (b ^ c)), where b ^ c is the a ^ b of the round before,
// kept in the slot BC; it uses T1 and T2.
.macro MAJ_AVX512 a, b, c
        vpternlogq $0xE8, \c, \a, \b
.endm

.macro MAJ_AVX2 a, b, c
        vpxor   \a, \b, T1
        vpand   BC(%esp), T1, T2
        vmovdqa T1, BC(%esp)
        vpxor   T2, \b, \b
.endm

// One round. a, b, e, f are registers; c, d, g, h the numbers of those
// variables' slots; wk the offset of W + K from ecx. The new e goes to f's
// register and d's slot, the new a to b's register and h's slot. A slot is
// 16 bytes, stored and read whole, so that each read is served straight from
// the store before it; only the low 8 bytes matter.
.macro ROUND set, a, b, e, f, c, d, g, h, wk
        vmovq   \wk(%ecx), T0
        vpaddq  (16 * \h)(%esp), T0, T0         // h + W + K
        vpaddq  (16 * \d)(%esp), T0, T1         // d + h + W + K
        CH_\set \e, \f, (16 * \g)(%esp)
        vpaddq  \f, T0, T0
        vpaddq  \f, T1, T1
        SIGMA_\set \e, 14, 18, 41, \f
        vpaddq  T2, T0, T0                      // T1 of the standard
        vpaddq  T2, T1, \f                      // the new e
        vmovdqa \f, (16 * \d)(%esp)
        MAJ_\set \a, \b, (16 * \c)(%esp)
        vpaddq  \b, T0, T0
        SIGMA_\set \a, 28, 34, 39, T1
        vpaddq  T2, T0, \b                      // the new a
        vmovdqa \b, (16 * \h)(%esp)
.endm

// Eight rounds: the slots' names move on by one each round, the registers
// of a and b, e and f swap.
.macro EIGHT_ROUNDS set
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 2, 3, 6, 7, 0
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 1, 2, 5, 6, 8
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 0, 1, 4, 5, 32
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 7, 0, 3, 4, 40
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 6, 7, 2, 3, 64
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 5, 6, 1, 2, 72
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 4, 5, 0, 1, 96
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 3, 4, 7, 0, 104
.endm

.macro KERNEL name, set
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
        lea     1280(%ecx), %edx                // its end: 80 rounds of two blocks
        .irp    i, 0, 1, 2, 3, 4, 5, 6, 7
        vmovq   (8 * \i)(%eax), %xmm0
        vmovdqa %xmm0, (16 * \i)(%esp)
        .endr
        vmovq   0(%eax), %xmm0                  // a
        vmovq   8(%eax), %xmm1                  // b
        vmovq   32(%eax), %xmm2                 // e
        vmovq   40(%eax), %xmm3                 // f
        vpxor   32(%esp), %xmm1, %xmm4
        vmovdqa %xmm4, BC(%esp)                 // b ^ c
        .p2align 4
1:
        EIGHT_ROUNDS \set
        add     $128, %ecx
        cmp     %edx, %ecx
        jne     1b
        // After 80 rounds every slot holds its own variable again.
        .irp    i, 0, 1, 2, 3
        vmovq   (32 * \i)(%esp), %xmm0
        vpunpcklqdq (32 * \i + 16)(%esp), %xmm0, %xmm0
        vpaddq  (16 * \i)(%eax), %xmm0, %xmm0
        vmovdqu %xmm0, (16 * \i)(%eax)
        .endr
        mov     %ebp, %esp
        pop     %ebp
        ret
#ifdef __ELF__
        .size   SYMBOL(\name), . - SYMBOL(\name)
#endif
.endm

        KERNEL  quorvil_sha512_rounds_i386_avx512, AVX512
        KERNEL  quorvil_sha512_rounds_i386_avx2, AVX2

#endif

#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
