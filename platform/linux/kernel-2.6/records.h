/*
 * The kernel's records as the 2.6 kernel half keeps them in the room of the
 * platform's timers, wait queues and semaphores (a semaphore is the
 * kernel's own). room.c measures them into the build's micom-room.h;
 * timer.c, wait.c and semaphore.c use them and check them against it.
 */
#ifndef MICOM_KERNEL_26_RECORDS_H
#define MICOM_KERNEL_26_RECORDS_H

#include <linux/timer.h>
#include <linux/wait.h>

#include <asm/semaphore.h>

#include "../glue.h"

struct lk_timer {
	struct timer_list timer;
	struct pl_timer *cookie;
};

struct lk_wait_head {
	wait_queue_head_t head;
	int ready;
};

struct lk_wait_entry {
	wait_queue_t entry;
	struct pl_wait_entry *cookie;
};

/*
 * Fails the build when the kernel's record does not fit in the room that
 * the platform's record leaves for it (LK_<KIND>_WORDS and _ALIGN of
 * micom-room.h), in size or in alignment. 2.6's BUILD_BUG_ON fails only
 * when the module is loaded, as an unknown symbol.
 */
#define LK_FITS(name, kind)                                                                                  \
	extern char lk_room_too_small_for_##name                                                             \
	        [sizeof(struct name) <= LK_##kind##_WORDS * sizeof(unsigned long) ? 1 : -1];                 \
	extern char lk_room_misaligned_for_##name[__alignof__(struct name) <= LK_##kind##_ALIGN ? 1 : -1]

#endif
