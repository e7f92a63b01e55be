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
#define ROOM_KIND(kind, record)                                                                              \
	DEFINE(LK_##kind##_WORDS, LK_WORDS(record));                                                         \
	DEFINE(LK_##kind##_ALIGN, LK_ALIGN(record));
#include "room-kinds.h"
#undef ROOM_KIND
}
