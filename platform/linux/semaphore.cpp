/*
 * Semaphores of the board's generation on the kernel's: each platform
 * semaphore keeps its kernel semaphore in its own room. A sleeper gives up
 * the module's processor while it waits, so that the holder can finish and
 * hand the semaphore on.
 */
#include <asm/semaphore.h>

#include "internal.h"

ROOM_HOLDS(struct semaphore, SEMAPHORE);

static struct lk_semaphore *kernel_semaphore(struct semaphore *sem)
{
	return reinterpret_cast<struct lk_semaphore *>(sem->impl);
}

extern "C" void sema_init(struct semaphore *sem, int val)
{
	lk_sema_init(kernel_semaphore(sem), val);
}

extern "C" int down_interruptible(struct semaphore *sem)
{
	const struct cpu_yield y = cpu_yield_begin();
	const int err = lk_down_interruptible(kernel_semaphore(sem));
	cpu_yield_end(y);
	return err;
}

extern "C" int down_trylock(struct semaphore *sem)
{
	return lk_down_trylock(kernel_semaphore(sem));
}

extern "C" void up(struct semaphore *sem)
{
	lk_up(kernel_semaphore(sem));
}
