/*
 * The room that the platform's records leave for the kernel's, measured
 * from the kernel that the module is built against: compiled to assembly
 * with the kernel's flags, as the kernel's own offsets are, its "->" lines
 * become the build directory's micom-room.h. For each kind, the words that
 * hold the kernel's record and the alignment it needs, never less than a
 * word's (the room is an array of words).
 */
#include <linux/config.h>

#include "records.h"

#define DEFINE(sym, val) asm volatile("\n->" #sym " %0 " #val : : "i"(val))

#define LK_WORDS(record) ((sizeof(record) + sizeof(unsigned long) - 1) / sizeof(unsigned long))
#define LK_ALIGN(record)                                                                                     \
	(__alignof__(record) > __alignof__(unsigned long) ? __alignof__(record) : __alignof__(unsigned long))

void lk_room(void)
{
#define ROOM_KIND(kind, record)                                                                              \
	DEFINE(LK_##kind##_WORDS, LK_WORDS(record));                                                         \
	DEFINE(LK_##kind##_ALIGN, LK_ALIGN(record));
#include "../kernel/room-kinds.h"
#undef ROOM_KIND
}
