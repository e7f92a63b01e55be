/* SPDX-License-Identifier: GPL-2.0 */
/*
 * The kernel's records as the kernel half keeps them in the room of the
 * platform's timers, wait queues and semaphores (a semaphore is the
 * kernel's own). room.c measures them into the build's micom-room.h;
 * timer.c, wait.c and semaphore.c use them and check them against it.
 */
#ifndef MICOM_KERNEL_RECORDS_H
#define MICOM_KERNEL_RECORDS_H

#include <linux/build_bug.h>
#include <linux/semaphore.h>
#include <linux/timer.h>
#include <linux/wait.h>

#include "../glue.h"

struct lk_timer {
	struct timer_list timer;
	struct pl_timer *cookie;
};

struct lk_wait_head {
	struct wait_queue_head head;
	int ready;
};

struct lk_wait_entry {
	struct wait_queue_entry entry;
	struct pl_wait_entry *cookie;
};

/*
 * Fails the build when the kernel's record does not fit in the room that
 * the platform's record leaves for it (LK_<KIND>_WORDS and _ALIGN of
 * micom-room.h), in size or in alignment.
 */
#define LK_FITS(name, kind)                                                                                  \
	do {                                                                                                 \
		BUILD_BUG_ON(sizeof(struct name) > LK_##kind##_WORDS * sizeof(unsigned long));               \
		BUILD_BUG_ON(__alignof__(struct name) > LK_##kind##_ALIGN);                                  \
	} while (0)

#endif
