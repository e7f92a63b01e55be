// SPDX-License-Identifier: GPL-2.0
/*
 * The kernel's semaphores, kept in the room that each platform semaphore
 * leaves for them.
 */
#include <linux/build_bug.h>
#include <linux/semaphore.h>

#include <micom-room.h>

#include "internal.h"
#include "records.h"

void lk_sema_init(struct semaphore *sem, int val)
{
	LK_FITS(semaphore, SEMAPHORE);
	sema_init(sem, val);
}

int lk_down_interruptible(struct semaphore *sem)
{
	return down_interruptible(sem);
}

int lk_down_trylock(struct semaphore *sem)
{
	return down_trylock(sem);
}

void lk_up(struct semaphore *sem)
{
	up(sem);
}
