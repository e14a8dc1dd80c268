// SHA-256 blocks with the x86 SHA extensions, for 32-bit x86.
//
//   void quorvil_sha256_blocks_i386_sha(uint32_t state[8], const uint8_t* data, size_t blocks,
//                                       const uint32_t constants[64], const uint8_t byte_swap[16]);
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

// Four rounds, g * 4 to g * 4 + 3. `cur` holds (or gets, when `load`) their
// message words; `prev` and `next` are the schedule registers before and
// after it. With `two`, the words of group g + 1 are finished (msg2); with
// `one`, those of group g + 3 are begun (msg1).
.macro GROUP g, cur, prev, next, load, two, one
.if \load
        movdqu  (16 * \g)(%ecx), MSG
        pshufb  (%edi), MSG
        movdqa  MSG, \cur
.else
        movdqa  \cur, MSG
.endif
        paddd   (16 * \g)(%esi), MSG
        sha256rnds2 ABEF, CDGH
.if \two
        movdqa  \cur, TEMP
        palignr $4, \prev, TEMP
        paddd   TEMP, \next
        sha256msg2 \cur, \next
.endif
        pshufd  $0x0E, MSG, MSG
        sha256rnds2 CDGH, ABEF
.if \one
        sha256msg1 \cur, \prev
.endif
.endm

        .text
        .globl  SYMBOL(quorvil_sha256_blocks_i386_sha)
#ifdef __ELF__
        .type   SYMBOL(quorvil_sha256_blocks_i386_sha), @function
#endif
        .p2align 6
SYMBOL(quorvil_sha256_blocks_i386_sha):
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
        test    %edx, %edx
        jz      2f
        shl     $6, %edx
        add     %ecx, %edx                      // the data's end

        movdqu  (%eax), ABEF                    // DCBA
        movdqu  16(%eax), CDGH                  // HGFE
        pshufd  $0xB1, ABEF, ABEF               // CDAB
        pshufd  $0x1B, CDGH, CDGH               // EFGH
        movdqa  ABEF, TEMP
        palignr $8, CDGH, ABEF                  // ABEF
        pblendw $0xF0, TEMP, CDGH               // CDGH

        .p2align 4
1:
        movdqa  ABEF, 0(%esp)
        movdqa  CDGH, 16(%esp)
        GROUP   0, %xmm3, %xmm6, %xmm4, 1, 0, 0
        GROUP   1, %xmm4, %xmm3, %xmm5, 1, 0, 1
        GROUP   2, %xmm5, %xmm4, %xmm6, 1, 0, 1
        GROUP   3, %xmm6, %xmm5, %xmm3, 1, 1, 1
        GROUP   4, %xmm3, %xmm6, %xmm4, 0, 1, 1
        GROUP   5, %xmm4, %xmm3, %xmm5, 0, 1, 1
        GROUP   6, %xmm5, %xmm4, %xmm6, 0, 1, 1
        GROUP   7, %xmm6, %xmm5, %xmm3, 0, 1, 1
        GROUP   8, %xmm3, %xmm6, %xmm4, 0, 1, 1
        GROUP   9, %xmm4, %xmm3, %xmm5, 0, 1, 1
        GROUP   10, %xmm5, %xmm4, %xmm6, 0, 1, 1
        GROUP   11, %xmm6, %xmm5, %xmm3, 0, 1, 1
        GROUP   12, %xmm3, %xmm6, %xmm4, 0, 1, 1
        GROUP   13, %xmm4, %xmm3, %xmm5, 0, 1, 0
        GROUP   14, %xmm5, %xmm4, %xmm6, 0, 1, 0
        GROUP   15, %xmm6, %xmm5, %xmm3, 0, 0, 0
        paddd   0(%esp), ABEF
        paddd   16(%esp), CDGH
        add     $64, %ecx
        cmp     %edx, %ecx
        jne     1b

        pshufd  $0x1B, ABEF, ABEF               // FEBA
        pshufd  $0xB1, CDGH, CDGH               // DCHG
        movdqa  ABEF, TEMP
        pblendw $0xF0, CDGH, ABEF               // DCBA
        palignr $8, TEMP, CDGH                  // HGFE
        movdqu  ABEF, (%eax)
        movdqu  CDGH, 16(%eax)
2:
        lea     -8(%ebp), %esp
        pop     %edi
        pop     %esi
        pop     %ebp
        ret
#ifdef __ELF__
        .size   SYMBOL(quorvil_sha256_blocks_i386_sha), . - SYMBOL(quorvil_sha256_blocks_i386_sha)
#endif

#endif  // __i386__

#if defined(__ELF__)
        .section .note.GNU-stack, "", @progbits
#endif
