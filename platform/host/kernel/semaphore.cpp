// Semaphores on the host kernel's wait queues: a sleeper waits as an
// exclusive entry at the tail of the semaphore's queue, so that up() hands
// the hold to the longest sleeper, which then has it even when a signal
// reaches it before it runs again, as the kernel's semaphores do.
#include <asm/semaphore.h>
#include <linux/errno.h>
#include <linux/sched.h>
#include <linux/stddef.h>

#include "internal.h"

namespace
{

struct semaphore_waiter {
	wait_queue_t wait;
	bool up;
};

// Called by __wake_up from up(): the hold goes to this sleeper, asleep or not.
int semaphore_wake(wait_queue_t *wait, unsigned mode, int sync, void *key)
{
	(void)sync;
	(void)key;
	auto *waiter = reinterpret_cast<semaphore_waiter *>(reinterpret_cast<char *>(wait) -
	                                                    offsetof(semaphore_waiter, wait));
	list_del_init(&wait->task_list);
	waiter->up = true;
	host::detail::wake_task(wait->task, mode);
	return 1;
}

} // namespace

extern "C" {

void sema_init(struct semaphore *sem, int val)
{
	sem->count.counter = val;
	init_waitqueue_head(&sem->wait);
}

int down_trylock(struct semaphore *sem)
{
	if (sem->count.counter <= 0)
		return 1;
	sem->count.counter = sem->count.counter - 1;
	return 0;
}

int down_interruptible(struct semaphore *sem)
{
	if (!down_trylock(sem))
		return 0;
	semaphore_waiter waiter = { { WQ_FLAG_EXCLUSIVE, current, semaphore_wake, {}, {} }, false };
	list_add_tail(&waiter.wait.task_list, &sem->wait.task_list);
	int result = 0;
	for (;;) {
		set_current_state(TASK_INTERRUPTIBLE);
		if (waiter.up)
			break;
		if (signal_pending(current)) {
			list_del_init(&waiter.wait.task_list);
			result = -EINTR;
			break;
		}
		schedule();
	}
	set_current_state(TASK_RUNNING);
	return result;
}

void up(struct semaphore *sem)
{
	if (list_empty(&sem->wait.task_list))
		sem->count.counter = sem->count.counter + 1;
	else
		__wake_up(&sem->wait, TASK_INTERRUPTIBLE | TASK_UNINTERRUPTIBLE, 1, nullptr);
}

} // extern "C"
