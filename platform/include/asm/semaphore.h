#ifndef _ASM_SEMAPHORE_H
#define _ASM_SEMAPHORE_H

#include <linux/types.h>
#include <linux/wait.h>

/*
 * A sleeping lock with a count of free holds. down_interruptible takes one,
 * sleeping while there is none, and gives up with -EINTR when a signal comes
 * first; down_trylock takes one only if it is free at once (0) and fails
 * otherwise (1); up gives one back, handed straight to the longest sleeper
 * when there is one. Set up with sema_init or init_MUTEX before use.
 */
struct semaphore {
	atomic_t count;
	wait_queue_head_t wait;
	/* Room for the record that a kernel underneath keeps of the semaphore. */
	alignas(KERNEL_SEMAPHORE_ALIGN) unsigned long impl[KERNEL_SEMAPHORE_ROOM];
};

extern "C" {
__near void sema_init(struct semaphore *sem, int val);
int down_interruptible(struct semaphore *sem);
int down_trylock(struct semaphore *sem);
void up(struct semaphore *sem);
}

/* One holder at a time, free. */
static inline void init_MUTEX(struct semaphore *sem)
{
	sema_init(sem, 1);
}

#endif
