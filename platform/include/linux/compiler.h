#ifndef _LINUX_COMPILER_H
#define _LINUX_COMPILER_H

/* Address-space and attribute markers, as the kernel spells them. */
#define __user
#define __kernel
#define __iomem
#define __init
#define __exit
#define __force

/*
 * A function that is linked into the module itself: one of the module's
 * own, or one that the platform builds into the module for every kernel
 * (a timer's and a semaphore's set-up, the current process, user memory,
 * I/O ports; a present-day kernel takes and gives a semaphore itself).
 * Where modules are built with -mlong-calls (MIPS: a module is loaded away
 * from the kernel, out of reach of a direct jump), each call loads the
 * address into a register; a call inside the module can jump directly, as
 * the module is loaded in one piece, and the loader refuses the module
 * should a jump not reach.
 */
#ifdef __mips__
#define __near __attribute__((near))
#else
#define __near
#endif

/*
 * Runs seldom: at load and unload, at bind and unbind, once for each
 * read or write of a file (a process that then waits a millisecond and
 * more for the serial line), and when the slave did not answer in time.
 * The compiler lays such a function out for size, not speed, and apart
 * from the code that runs for every byte received.
 */
#define __cold __attribute__((__cold__))

#define likely(x)   __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

#endif
