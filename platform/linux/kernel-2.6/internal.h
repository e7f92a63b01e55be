/* What the files of the 2.6 kernel half share among themselves. */
#ifndef MICOM_KERNEL_26_INTERNAL_H
#define MICOM_KERNEL_26_INTERNAL_H

#include "../kernel/internal.h"

/*
 * Fails the build when the kernel's record does not fit in the room that
 * the platform's record leaves for it. 2.6's BUILD_BUG_ON fails only when the
 * module is loaded, as an unknown symbol.
 */
#define LK_FITS(name)                                                                                        \
	extern char lk_room_too_small_for_##name                                                             \
	        [sizeof(struct name) <= LK_IMPL_WORDS * sizeof(unsigned long) ? 1 : -1]

#endif
