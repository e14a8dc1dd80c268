// SHA-256 blocks with the x86 SHA extensions, for 32-bit x86.
//
//   void quorvil_sha256_blocks_i386_sha(uint32_t state[8], const uint8_t* data, size_t blocks,
//                                       const uint32_t constants[64], const uint8_t byte_swap[16]);
//   void quorvil_sha256_blocks_i386_sha_vex(...), the same.
//
// The SHA instructions exist only in the legacy SSE encoding. The second
// routine, for processors with AVX, has every other instruction in its VEX
// encoding: on some processors (AMD Zen 4) legacy SSE instructions run slower
// for a while after any 256-bit instruction, vzeroupper or not, and that
// cost the routine of legacy instructions alone 2 to 5 percent of its speed
// when the caller's code had just used 256-bit registers. The routine itself
// starts with vzeroupper, for the processors on which legacy SSE instructions
// are slow while the upper halves are in use.
//
// 32-bit x86 has eight vector registers, and the compiler's code for the
// same steps spilled some of them on every block. Here all of them hold the
// rounds: xmm0 the message words plus constants (sha256rnds2 reads it
// there), xmm1 and xmm2 the state as ABEF and CDGH, xmm3 to xmm6 the message
// schedule's last sixteen words, xmm7 a temporary. The state at a block's
// start is kept on the stack, and the round constants and the byte-swapping
// mask are read where the caller keeps them.
//
// Each step of the schedule starts as soon as its inputs are there: msg1
// two groups of four rounds ahead of its use, msg2 between the two rnds2 of
// the group before, so that the chain of rnds2 never waits for it.

#if defined(__i386__)

#if defined(_WIN32) || defined(__CYGWIN__)
#define SYMBOL(name) _##name
#else
#define SYMBOL(name) name
#endif

#define MSG %xmm0
#define ABEF %xmm1
#define CDGH %xmm2
#define TEMP %xmm7

// An instruction in the encoding of `vex` (0 legacy SSE, 1 VEX). OP2 for
// dst = dst op src, OP2I for those with an immediate, MOVE for moves and for
// pshufd, whose destination is only written.
.macro OP2 vex, op, src, dst
.if \vex
        v\op    \src, \dst, \dst
.else
        \op     \src, \dst
.endif
.endm

.macro OP2I vex, op, imm, src, dst
.if \vex
        v\op    \imm, \src, \dst, \dst
.else
        \op     \imm, \src, \dst
.endif
.endm

.macro MOVE vex, op, args:vararg
.if \vex
        v\op    \args
.else
        \op     \args
.endif
.endm

// Four rounds, g * 4 to g * 4 + 3. `cur` holds (or gets, when `load`) their
// message words; `prev` and `next` are the schedule registers before and
// after it. With `two`, the words of group g + 1 are finished (msg2); with
// `one`, those of group g + 3 are begun (msg1).
.macro GROUP vex, g, cur, prev, next, load, two, one
.if \load
        MOVE    \vex, movdqu, (16 * \g)(%ecx), MSG
        OP2     \vex, pshufb, (%edi), MSG
        MOVE    \vex, movdqa, MSG, \cur
.else
        MOVE    \vex, movdqa, \cur, MSG
.endif
        OP2     \vex, paddd, (16 * \g)(%esi), MSG
        sha256rnds2 ABEF, CDGH
.if \two
        MOVE    \vex, movdqa, \cur, TEMP
        OP2I    \vex, palignr, $4, \prev, TEMP
        OP2     \vex, paddd, TEMP, \next
        sha256msg2 \cur, \next
.endif
        MOVE    \vex, pshufd, $0x0E, MSG, MSG
        sha256rnds2 CDGH, ABEF
.if \one
        sha256msg1 \cur, \prev
.endif
.endm

.macro KERNEL name, vex
        .globl  SYMBOL(\name)
#ifdef __ELF__
        .type   SYMBOL(\name), @function
#endif
        .p2align 6
SYMBOL(\name):
        push    %ebp
        mov     %esp, %ebp
        push    %esi
        push    %edi
        and     $-16, %esp
        sub     $32, %esp                       // the state at the block's start
        mov     8(%ebp), %eax                   // state
        mov     12(%ebp), %ecx                  // data
        mov     16(%ebp), %edx                  // blocks
        mov     20(%ebp), %esi                  // round constants
        mov     24(%ebp), %edi                  // byte-swapping mask
.if \vex
        vzeroupper
.endif
        test    %edx, %edx
        jz      2f
        shl     $6, %edx
        add     %ecx, %edx                      // the data's end

        MOVE    \vex, movdqu, (%eax), ABEF              // DCBA
        MOVE    \vex, movdqu, 16(%eax), CDGH            // HGFE
        MOVE    \vex, pshufd, $0xB1, ABEF, ABEF         // CDAB
        MOVE    \vex, pshufd, $0x1B, CDGH, CDGH         // EFGH
        MOVE    \vex, movdqa, ABEF, TEMP
        OP2I    \vex, palignr, $8, CDGH, ABEF           // ABEF
        OP2I    \vex, pblendw, $0xF0, TEMP, CDGH        // CDGH

        .p2align 4
1:
        MOVE    \vex, movdqa, ABEF, 0(%esp)
        MOVE    \vex, movdqa, CDGH, 16(%esp)
        GROUP   \vex, 0, %xmm3, %xmm6, %xmm4, 1, 0, 0
        GROUP   \vex, 1, %xmm4, %xmm3, %xmm5, 1, 0, 1
        GROUP   \vex, 2, %xmm5, %xmm4, %xmm6, 1, 0, 1
        GROUP   \vex, 3, %xmm6, %xmm5, %xmm3, 1, 1, 1
        GROUP   \vex, 4, %xmm3, %xmm6, %xmm4, 0, 1, 1
        GROUP   \vex, 5, %xmm4, %xmm3, %xmm5, 0, 1, 1
        GROUP   \vex, 6, %xmm5, %xmm4, %xmm6, 0, 1, 1
        GROUP   \vex, 7, %xmm6, %xmm5, %xmm3, 0, 1, 1
        GROUP   \vex, 8, %xmm3, %xmm6, %xmm4, 0, 1, 1
        GROUP   \vex, 9, %xmm4, %xmm3, %xmm5, 0, 1, 1
        GROUP   \vex, 10, %xmm5, %xmm4, %xmm6, 0, 1, 1
        GROUP   \vex, 11, %xmm6, %xmm5, %xmm3, 0, 1, 1
        GROUP   \vex, 12, %xmm3, %xmm6, %xmm4, 0, 1, 1
        GROUP   \vex, 13, %xmm4, %xmm3, %xmm5, 0, 1, 0
        GROUP   \vex, 14, %xmm5, %xmm4, %xmm6, 0, 1, 0
        GROUP   \vex, 15, %xmm6, %xmm5, %xmm3, 0, 0, 0
        OP2     \vex, paddd, 0(%esp), ABEF
        OP2     \vex, paddd, 16(%esp), CDGH
        add     $64, %ecx
        cmp     %edx, %ecx
        jne     1b

        MOVE    \vex, pshufd, $0x1B, ABEF, ABEF         // FEBA
        MOVE    \vex, pshufd, $0xB1, CDGH, CDGH         // DCHG
        MOVE    \vex, movdqa, ABEF, TEMP
        OP2I    \vex, pblendw, $0xF0, CDGH, ABEF        // DCBA
        OP2I    \vex, palignr, $8, TEMP, CDGH           // HGFE
        MOVE    \vex, movdqu, ABEF, (%eax)
        MOVE    \vex, movdqu, CDGH, 16(%eax)
2:
        lea     -8(%ebp), %esp
        pop     %edi
        pop     %esi
        pop     %ebp
        ret
#ifdef __ELF__
        .size   SYMBOL(\name), . - SYMBOL(\name)
#endif
.endm

        .text
        KERNEL  quorvil_sha256_blocks_i386_sha, 0
        KERNEL  quorvil_sha256_blocks_i386_sha_vex, 1

#endif  // __i386__

#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
