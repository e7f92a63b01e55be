// Wait queues with the kernel's semantics: an entry is queued and the task
// marked sleeping before the sleeper tests its condition, so a wake-up that
// comes before schedule() is not lost; a wake-up calls each entry's function.
#include <linux/sched.h>
#include <linux/stddef.h>
#include <linux/wait.h>

#include "internal.h"

namespace
{

wait_queue_t *entry_of(struct list_head *node)
{
	return reinterpret_cast<wait_queue_t *>(reinterpret_cast<char *>(node) -
	                                        offsetof(wait_queue_t, task_list));
}

} // namespace

extern "C" {

void init_waitqueue_head(wait_queue_head_t *q)
{
	q->lock.lock = 0;
	INIT_LIST_HEAD(&q->task_list);
}

void prepare_to_wait(wait_queue_head_t *q, wait_queue_t *wait, int state)
{
	HOST_INTERLEAVE("prepare_to_wait");
	wait->flags &= ~WQ_FLAG_EXCLUSIVE;
	if (list_empty(&wait->task_list))
		list_add(&wait->task_list, &q->task_list);
	set_current_state(state);
}

void finish_wait(wait_queue_head_t *q, wait_queue_t *wait)
{
	HOST_INTERLEAVE("finish_wait");
	(void)q;
	set_current_state(TASK_RUNNING);
	if (!list_empty(&wait->task_list))
		list_del_init(&wait->task_list);
}

int autoremove_wake_function(wait_queue_t *wait, unsigned mode, int sync, void *key)
{
	(void)sync;
	(void)key;
	int woken = host::detail::wake_task(wait->task, mode);
	if (woken)
		list_del_init(&wait->task_list);
	return woken;
}

void __wake_up(wait_queue_head_t *q, unsigned int mode, int nr, void *key)
{
	HOST_INTERLEAVE("__wake_up");
	++host::detail::counters().wakeups;
	struct list_head *node = q->task_list.next;
	while (node != &q->task_list) {
		struct list_head *next = node->next;
		wait_queue_t *wait = entry_of(node);
		unsigned flags = wait->flags;
		if (wait->func(wait, mode, 0, key) && (flags & WQ_FLAG_EXCLUSIVE) && !--nr)
			break;
		node = next;
	}
}

} // extern "C"
