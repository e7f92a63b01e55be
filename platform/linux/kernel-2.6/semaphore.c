/*
 * Linux 2.6's semaphores, kept in the room that each platform semaphore
 * leaves for them.
 */
#include <linux/config.h>

#include <linux/kernel.h>

#include <asm/semaphore.h>

#include <micom-room.h>

#include "internal.h"
#include "records.h"

LK_FITS(semaphore, SEMAPHORE);

void lk_sema_init(struct semaphore *sem, int val)
{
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
