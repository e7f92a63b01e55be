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
 * Words of room in timer, wait-queue and semaphore records for the record
 * that a kernel underneath keeps of them (platform/linux). The board's own
 * kernel keeps none: MICOM_BOARD_KERNEL lays the records out as it does, for
 * figures of the module as the board's build makes it.
 */
#ifdef MICOM_BOARD_KERNEL
#define KERNEL_RECORD_ROOM 0
#else
#define KERNEL_RECORD_ROOM 12
#endif

#ifndef NULL
#define NULL nullptr
#endif

#endif
