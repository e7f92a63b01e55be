/*
 * Linux 2.6's wait queues, kept in the room that each platform queue and
 * entry leaves for them. A platform queue is declared without a call that
 * could set the kernel's up, so it is set up at its first sleeper; a
 * wake-up before that has nobody to wake.
 */
#include <linux/config.h>

#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/spinlock.h>
#include <linux/wait.h>

#include <micom-room.h>

#include "internal.h"
#include "records.h"

LK_FITS(lk_wait_head, WAIT_HEAD);
LK_FITS(lk_wait_entry, WAIT_ENTRY);

static DEFINE_SPINLOCK(lk_wait_setup_lock);

static unsigned int lk_task_state(int state)
{
	return (state & LK_TASK_INTERRUPTIBLE ? TASK_INTERRUPTIBLE : 0) |
	       (state & LK_TASK_UNINTERRUPTIBLE ? TASK_UNINTERRUPTIBLE : 0);
}

static unsigned int lk_platform_mode(unsigned int mode)
{
	return (mode & TASK_INTERRUPTIBLE ? LK_TASK_INTERRUPTIBLE : 0) |
	       (mode & TASK_UNINTERRUPTIBLE ? LK_TASK_UNINTERRUPTIBLE : 0);
}

static wait_queue_head_t *lk_wait_head(struct lk_wait_head *h, int set_up)
{
	unsigned long flags;

	if (h->ready) {
		smp_rmb();
		return &h->head;
	}
	if (!set_up)
		return NULL;

	spin_lock_irqsave(&lk_wait_setup_lock, flags);
	if (!h->ready) {
		init_waitqueue_head(&h->head);
		smp_wmb();
		h->ready = 1;
	}
	spin_unlock_irqrestore(&lk_wait_setup_lock, flags);
	return &h->head;
}

/* Called by the kernel's wake-up with the queue's lock held: the platform entry's own function decides. */
static int lk_wait_wake(wait_queue_t *entry, unsigned mode, int sync, void *key)
{
	return pl_wait_wake(container_of(entry, struct lk_wait_entry, entry)->cookie, lk_platform_mode(mode),
	                    sync, key);
}

void lk_wait_prepare(struct lk_wait_head *head, struct lk_wait_entry *w, struct pl_wait_entry *cookie,
                     struct task_struct *task, int state)
{
	if (!w->entry.func) {
		w->entry.flags = 0;
		w->entry.task = task;
		w->entry.func = lk_wait_wake;
		INIT_LIST_HEAD(&w->entry.task_list);
		w->cookie = cookie;
	}
	prepare_to_wait(lk_wait_head(head, 1), &w->entry, lk_task_state(state));
}

void lk_wait_finish(struct lk_wait_head *head, struct lk_wait_entry *w)
{
	if (!w->entry.func) {
		__set_current_state(TASK_RUNNING);
		return;
	}
	finish_wait(lk_wait_head(head, 1), &w->entry);
}

void lk_wake_up(struct lk_wait_head *head, unsigned int mode, int nr, void *key)
{
	wait_queue_head_t *q = lk_wait_head(head, 0);

	if (q)
		__wake_up(q, lk_task_state(mode), nr, key);
}

/* The kernel's own: wakes the entry's task and, when it woke, takes the entry off the queue. */
int lk_wait_autoremove(struct lk_wait_entry *w, unsigned int mode, int sync, void *key)
{
	return autoremove_wake_function(&w->entry, lk_task_state(mode), sync, key);
}
