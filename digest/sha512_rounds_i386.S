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

        .text

// Sigma(x) = rotr(x, r1) ^ rotr(x, r2) ^ rotr(x, r3) into T2; the AVX-512
// form also uses `spare`, the AVX2 form only T3.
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
        vpxor   T3, T2, T2
        vpsllq  $(64 - \r2), \x, T3
        vpxor   T3, T2, T2
        vpsrlq  $\r3, \x, T3
        vpxor   T3, T2, T2
        vpsllq  $(64 - \r3), \x, T3
        vpxor   T3, T2, T2
.endm

// The slots are read 8 bytes at a time: a 16-byte read would span two
// recent 8-byte stores, which the processor cannot forward to it. AVX-512
// broadcasts the 8 bytes to both lanes; AVX2 loads them into T2 first.

// dst = src + slot
.macro ADD_SLOT_AVX512 slot, src, dst
        vpaddq  \slot{1to2}, \src, \dst
.endm

.macro ADD_SLOT_AVX2 slot, src, dst
        vmovq   \slot, T2
        vpaddq  T2, \src, \dst
.endm

// f = Ch(e, f, g) = e ? f : g, g from its slot.
.macro CH_AVX512 e, f, g
        vpternlogq $0xE2, \g{1to2}, \e, \f
.endm

.macro CH_AVX2 e, f, g
        vmovq   \g, T2
        vpxor   T2, \f, \f
        vpand   \e, \f, \f
        vpxor   T2, \f, \f
.endm

// b = Maj(a, b, c), c from its slot; the AVX2 form also uses T1.
.macro MAJ_AVX512 a, b, c
        vpternlogq $0xE8, \c{1to2}, \a, \b
.endm

.macro MAJ_AVX2 a, b, c
        vmovq   \c, T2
        vpor    \a, \b, T1
        vpand   T2, T1, T1
        vpand   \a, \b, \b
        vpor    T1, \b, \b
.endm

// One round. a, b, e, f are registers; c, d, g, h the slots (byte offsets
// from esp) of those variables; wk the offset of W + K from ecx. The new e
// goes to f's register and d's slot, the new a to b's register and h's slot.
.macro ROUND set, a, b, e, f, c, d, g, h, wk
        vmovq   \wk(%ecx), T0
        ADD_SLOT_\set \h(%esp), T0, T0          // h + W + K
        ADD_SLOT_\set \d(%esp), T0, T1          // d + h + W + K
        CH_\set \e, \f, \g(%esp)
        vpaddq  \f, T0, T0
        vpaddq  \f, T1, T1
        SIGMA_\set \e, 14, 18, 41, \f
        vpaddq  T2, T0, T0                      // T1 of the standard
        vpaddq  T2, T1, \f                      // the new e
        vmovq   \f, \d(%esp)
        MAJ_\set \a, \b, \c(%esp)
        vpaddq  \b, T0, T0
        SIGMA_\set \a, 28, 34, 39, T1
        vpaddq  T2, T0, \b                      // the new a
        vmovq   \b, \h(%esp)
.endm

// Eight rounds: the slots' names move on by one each round, the registers
// of a and b, e and f swap.
.macro EIGHT_ROUNDS set
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 16, 24, 48, 56, 0
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2,  8, 16, 40, 48, 8
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3,  0,  8, 32, 40, 32
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 56,  0, 24, 32, 40
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 48, 56, 16, 24, 64
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 40, 48,  8, 16, 72
        ROUND   \set, %xmm0, %xmm1, %xmm2, %xmm3, 32, 40,  0,  8, 96
        ROUND   \set, %xmm1, %xmm0, %xmm3, %xmm2, 24, 32, 56,  0, 104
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
        sub     $64, %esp                       // the slots of a to h, one cache line
        mov     8(%ebp), %eax                   // state
        mov     12(%ebp), %ecx                  // W + K
        lea     1280(%ecx), %edx                // its end: 80 rounds of two blocks
        vmovdqu 0(%eax), %xmm0
        vmovdqu 16(%eax), %xmm1
        vmovdqu 32(%eax), %xmm2
        vmovdqu 48(%eax), %xmm3
        vmovdqa %xmm0, 0(%esp)
        vmovdqa %xmm1, 16(%esp)
        vmovdqa %xmm2, 32(%esp)
        vmovdqa %xmm3, 48(%esp)
        vmovq   0(%eax), %xmm0                  // a
        vmovq   8(%eax), %xmm1                  // b
        vmovq   32(%eax), %xmm2                 // e
        vmovq   40(%eax), %xmm3                 // f
        .p2align 4
1:
        EIGHT_ROUNDS \set
        add     $128, %ecx
        cmp     %edx, %ecx
        jne     1b
        // After 80 rounds every slot holds its own variable again.
        vmovdqa 0(%esp), %xmm0
        vmovdqa 16(%esp), %xmm1
        vmovdqa 32(%esp), %xmm2
        vmovdqa 48(%esp), %xmm3
        vpaddq  0(%eax), %xmm0, %xmm0
        vpaddq  16(%eax), %xmm1, %xmm1
        vpaddq  32(%eax), %xmm2, %xmm2
        vpaddq  48(%eax), %xmm3, %xmm3
        vmovdqu %xmm0, 0(%eax)
        vmovdqu %xmm1, 16(%eax)
        vmovdqu %xmm2, 32(%eax)
        vmovdqu %xmm3, 48(%eax)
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
