// SPDX-License-Identifier: GPL-2.0
/*
 * The room that the platform's records leave for the kernel's, measured
 * from the kernel that the module is built against: compiled to assembly
 * with the kernel's flags, as the kernel's asm-offsets are, its "->" lines
 * become the build directory's micom-room.h. For each kind, the words that
 * hold the kernel's record and the alignment it needs, never less than a
 * word's (the room is an array of words).
 */
#include <linux/kbuild.h>

#include "records.h"

#define LK_WORDS(record) DIV_ROUND_UP(sizeof(record), sizeof(unsigned long))
#define LK_ALIGN(record) max(__alignof__(record), __alignof__(unsigned long))

void lk_room(void);

void lk_room(void)
{
	DEFINE(LK_TIMER_WORDS, LK_WORDS(struct lk_timer));
	DEFINE(LK_TIMER_ALIGN, LK_ALIGN(struct lk_timer));
	DEFINE(LK_WAIT_HEAD_WORDS, LK_WORDS(struct lk_wait_head));
	DEFINE(LK_WAIT_HEAD_ALIGN, LK_ALIGN(struct lk_wait_head));
	DEFINE(LK_WAIT_ENTRY_WORDS, LK_WORDS(struct lk_wait_entry));
	DEFINE(LK_WAIT_ENTRY_ALIGN, LK_ALIGN(struct lk_wait_entry));
	DEFINE(LK_SEMAPHORE_WORDS, LK_WORDS(struct semaphore));
	DEFINE(LK_SEMAPHORE_ALIGN, LK_ALIGN(struct semaphore));
}
