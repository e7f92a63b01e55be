#ifndef _LINUX_TYPES_H
#define _LINUX_TYPES_H

#include <linux/compiler.h>

/* Fixed-width types of the kernel; plain char is signed on the board. */
typedef signed char s8;
typedef unsigned char u8;
typedef signed short s16;
typedef unsigned short u16;
typedef signed int s32;
typedef unsigned int u32;
typedef signed long long s64;
typedef unsigned long long u64;

typedef __SIZE_TYPE__ size_t;
typedef __PTRDIFF_TYPE__ ssize_t;
typedef long off_t;
typedef long loff_t;
typedef unsigned int mode_t;
typedef unsigned int uid_t;
typedef unsigned int gid_t;
typedef unsigned int nlink_t;

typedef struct {
	volatile int counter;
} atomic_t;

typedef struct {
	volatile unsigned int lock;
} spinlock_t;

#define SPIN_LOCK_UNLOCKED                                                                                   \
	{                                                                                                    \
		0                                                                                            \
	}

/*
 * Room in timer, wait-queue and semaphore records for the record that a
 * kernel underneath keeps of each (platform/linux): the words it takes and
 * the alignment it needs. Built against a kernel (MICOM_KERNEL_ROOM), each
 * kind's room is that kernel's own record, which its kbuild measures into
 * the build directory's micom-room.h. The board's own kernel keeps none:
 * MICOM_BOARD_KERNEL lays the records out as it does, for figures of the
 * module as the board's build makes it. Otherwise (the host kernel) each
 * kind leaves 12 words.
 */
#if defined(MICOM_BOARD_KERNEL)
#define KERNEL_TIMER_ROOM       0
#define KERNEL_WAIT_HEAD_ROOM   0
#define KERNEL_WAIT_ENTRY_ROOM  0
#define KERNEL_SEMAPHORE_ROOM   0
#define KERNEL_TIMER_ALIGN      __alignof__(unsigned long)
#define KERNEL_WAIT_HEAD_ALIGN  __alignof__(unsigned long)
#define KERNEL_WAIT_ENTRY_ALIGN __alignof__(unsigned long)
#define KERNEL_SEMAPHORE_ALIGN  __alignof__(unsigned long)
#elif defined(MICOM_KERNEL_ROOM)
#include <micom-room.h>
#define KERNEL_TIMER_ROOM       LK_TIMER_WORDS
#define KERNEL_WAIT_HEAD_ROOM   LK_WAIT_HEAD_WORDS
#define KERNEL_WAIT_ENTRY_ROOM  LK_WAIT_ENTRY_WORDS
#define KERNEL_SEMAPHORE_ROOM   LK_SEMAPHORE_WORDS
#define KERNEL_TIMER_ALIGN      LK_TIMER_ALIGN
#define KERNEL_WAIT_HEAD_ALIGN  LK_WAIT_HEAD_ALIGN
#define KERNEL_WAIT_ENTRY_ALIGN LK_WAIT_ENTRY_ALIGN
#define KERNEL_SEMAPHORE_ALIGN  LK_SEMAPHORE_ALIGN
#else
#define KERNEL_TIMER_ROOM       12
#define KERNEL_WAIT_HEAD_ROOM   12
#define KERNEL_WAIT_ENTRY_ROOM  12
#define KERNEL_SEMAPHORE_ROOM   12
#define KERNEL_TIMER_ALIGN      __alignof__(unsigned long)
#define KERNEL_WAIT_HEAD_ALIGN  __alignof__(unsigned long)
#define KERNEL_WAIT_ENTRY_ALIGN __alignof__(unsigned long)
#define KERNEL_SEMAPHORE_ALIGN  __alignof__(unsigned long)
#endif

#ifndef NULL
#define NULL nullptr
#endif

#endif
