/*
 * The six-argument system call on MIPS o32 for nolibc, whose MIPS part of
 * that time stops at five: without it nolibc's mmap fails with ENOSYS. As
 * my_syscall5 passes the fifth argument on the stack, so the sixth beside
 * it. Included before nolibc.h.
 */
#ifndef MICOM_GUEST_SYSCALL6_H
#define MICOM_GUEST_SYSCALL6_H

#if defined(__mips__) && !defined(my_syscall6)
/* The kernel reads the fifth and sixth arguments at 16($sp) and 20($sp), above the 16 bytes that
   o32 reserves for a0 to a3; the 32-byte frame holds them and keeps the stack aligned to 8. %7 and
   %8 count operands from the outputs on, so adding one before them means renumbering. Both must
   stay register operands: a stack-relative memory operand would be 32 bytes off once $sp has
   moved. a3 carries the fourth argument in and the error flag out, with a positive errno in v0,
   which the last expression negates: a3 = 1 and v0 = 12 yield -12, while a3 = 0 yields v0
   unchanged. */
#define my_syscall6(num, arg1, arg2, arg3, arg4, arg5, arg6)                                                 \
	({                                                                                                   \
		register long _num __asm__("v0") = (num);                                                    \
		register long _arg1 __asm__("a0") = (long)(arg1);                                            \
		register long _arg2 __asm__("a1") = (long)(arg2);                                            \
		register long _arg3 __asm__("a2") = (long)(arg3);                                            \
		register long _arg4 __asm__("a3") = (long)(arg4);                                            \
		register long _arg5 = (long)(arg5);                                                          \
		register long _arg6 = (long)(arg6);                                                          \
                                                                                                             \
		__asm__ volatile("addiu $sp, $sp, -32\n"                                                     \
		                 "sw %7, 16($sp)\n"                                                          \
		                 "sw %8, 20($sp)\n"                                                          \
		                 "syscall\n"                                                                 \
		                 "addiu $sp, $sp, 32\n"                                                      \
		                 : "=r"(_num), "=r"(_arg4)                                                   \
		                 : "0"(_num), "r"(_arg1), "r"(_arg2), "r"(_arg3), "r"(_arg4), "r"(_arg5),    \
		                   "r"(_arg6)                                                                \
		                 : "memory", "cc", "at", "v1", "hi", "lo", "t0", "t1", "t2", "t3", "t4",     \
		                   "t5", "t6", "t7", "t8", "t9");                                            \
		_arg4 ? -_num : _num;                                                                        \
	})
#endif

#endif
