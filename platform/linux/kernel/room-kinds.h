/*
 * The kernel's records that the platform's leave room for, for both kernel
 * halves' room.c: each kind's name in micom-room.h and the half's record
 * (records.h). ROOM_KIND(kind, record) is defined by the includer.
 */
ROOM_KIND(TIMER, struct lk_timer)
ROOM_KIND(WAIT_HEAD, struct lk_wait_head)
ROOM_KIND(WAIT_ENTRY, struct lk_wait_entry)
ROOM_KIND(SEMAPHORE, struct semaphore)
