/*
 * Wait queues of the board's generation on the kernel's: each platform queue
 * and each platform entry keeps its kernel record in its own room, and the
 * kernel's wake-up calls the platform entry's own wake function. Tasks are
 * the kernel's.
 */
#include <linux/sched.h>
#include <linux/wait.h>

#include "internal.h"

static_assert(sizeof(((wait_queue_t *)nullptr)->impl) == LK_IMPL_WORDS * sizeof(unsigned long));
static_assert(sizeof(((wait_queue_head_t *)nullptr)->impl) == LK_IMPL_WORDS * sizeof(unsigned long));
static_assert(TASK_INTERRUPTIBLE == LK_TASK_INTERRUPTIBLE && TASK_UNINTERRUPTIBLE == LK_TASK_UNINTERRUPTIBLE);

extern "C" struct task_struct *get_current(void)
{
	return static_cast<struct task_struct *>(lk_current());
}

extern "C" int signal_pending(struct task_struct *p)
{
	return lk_signal_pending(p);
}

/* The module sleeps only here: others run meanwhile, as on the uniprocessor. */
extern "C" void schedule(void)
{
	const struct cpu_yield y = cpu_yield_begin();
	lk_schedule();
	cpu_yield_end(y);
}

extern "C" void prepare_to_wait(wait_queue_head_t *q, wait_queue_t *wait, int state)
{
	lk_wait_prepare(q->impl, wait->impl, wait, wait->task, state);
}

extern "C" void finish_wait(wait_queue_head_t *q, wait_queue_t *wait)
{
	lk_wait_finish(q->impl, wait->impl);
}

extern "C" int autoremove_wake_function(wait_queue_t *wait, unsigned mode, int sync, void *key)
{
	return lk_wait_autoremove(wait->impl, mode, sync, key);
}

extern "C" void __wake_up(wait_queue_head_t *q, unsigned int mode, int nr, void *key)
{
	lk_wake_up(q->impl, mode, nr, key);
}

/* With the kernel queue's lock held. */
int pl_wait_wake(void *cookie, unsigned int mode, int sync, void *key)
{
	wait_queue_t *wait = static_cast<wait_queue_t *>(cookie);

	return wait->func(wait, mode, sync, key);
}
