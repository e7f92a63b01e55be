/*
 * Wait queues of the board's generation on the kernel's: each platform queue
 * and each platform entry keeps its kernel record in its own room, and the
 * kernel's wake-up calls the platform entry's own wake function. Tasks are
 * the kernel's.
 */
#include <linux/sched.h>
#include <linux/wait.h>

#include "internal.h"

ROOM_HOLDS(wait_queue_t, WAIT_ENTRY);
ROOM_HOLDS(wait_queue_head_t, WAIT_HEAD);
static_assert(TASK_INTERRUPTIBLE == LK_TASK_INTERRUPTIBLE && TASK_UNINTERRUPTIBLE == LK_TASK_UNINTERRUPTIBLE);

extern "C" struct task_struct *get_current(void)
{
	return lk_current();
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

/* The kernel's records, in the platform records' room. */
static struct lk_wait_head *kernel_head(wait_queue_head_t *q)
{
	return reinterpret_cast<struct lk_wait_head *>(q->impl);
}

static struct lk_wait_entry *kernel_entry(wait_queue_t *wait)
{
	return reinterpret_cast<struct lk_wait_entry *>(wait->impl);
}

extern "C" void prepare_to_wait(wait_queue_head_t *q, wait_queue_t *wait, int state)
{
	lk_wait_prepare(kernel_head(q), kernel_entry(wait), wait, wait->task, state);
}

extern "C" void finish_wait(wait_queue_head_t *q, wait_queue_t *wait)
{
	lk_wait_finish(kernel_head(q), kernel_entry(wait));
}

extern "C" int autoremove_wake_function(wait_queue_t *wait, unsigned mode, int sync, void *key)
{
	return lk_wait_autoremove(kernel_entry(wait), mode, sync, key);
}

extern "C" void __wake_up(wait_queue_head_t *q, unsigned int mode, int nr, void *key)
{
	lk_wake_up(kernel_head(q), mode, nr, key);
}

/* With the kernel queue's lock held. */
int pl_wait_wake(wait_queue_t *wait, unsigned int mode, int sync, void *key)
{
	return wait->func(wait, mode, sync, key);
}
