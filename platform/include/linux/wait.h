#ifndef _LINUX_WAIT_H
#define _LINUX_WAIT_H

#include <linux/list.h>
#include <linux/sched.h>
#include <linux/types.h>

typedef struct __wait_queue wait_queue_t;

/* An entry that a wake-up of one counts as the one it woke. */
#define WQ_FLAG_EXCLUSIVE 0x01

typedef int (*wait_queue_func_t)(wait_queue_t *wait, unsigned mode, int sync, void *key);

struct __wait_queue {
	unsigned int flags;
	struct task_struct *task;
	wait_queue_func_t func;
	struct list_head task_list;
	/* Room for the record that a kernel underneath keeps of the entry; zero until it is queued. */
	alignas(KERNEL_WAIT_ENTRY_ALIGN) unsigned long impl[KERNEL_WAIT_ENTRY_ROOM];
};

struct __wait_queue_head {
	spinlock_t lock;
	struct list_head task_list;
	/* Room for the record that a kernel underneath keeps of the queue; zero until it is used. */
	alignas(KERNEL_WAIT_HEAD_ALIGN) unsigned long impl[KERNEL_WAIT_HEAD_ROOM];
};
typedef struct __wait_queue_head wait_queue_head_t;

extern "C" {
void init_waitqueue_head(wait_queue_head_t *q);
void prepare_to_wait(wait_queue_head_t *q, wait_queue_t *wait, int state);
void finish_wait(wait_queue_head_t *q, wait_queue_t *wait);
int autoremove_wake_function(wait_queue_t *wait, unsigned mode, int sync, void *key);
void __wake_up(wait_queue_head_t *q, unsigned int mode, int nr, void *key);
}

#define __WAIT_QUEUE_HEAD_INITIALIZER(name)                                                                  \
	{                                                                                                    \
		SPIN_LOCK_UNLOCKED, { &(name).task_list, &(name).task_list },                                \
		{                                                                                            \
		}                                                                                            \
	}

#define DECLARE_WAIT_QUEUE_HEAD(name) wait_queue_head_t name = __WAIT_QUEUE_HEAD_INITIALIZER(name)

/* A wait-queue entry of the calling process that takes itself off the queue when woken. */
#define DEFINE_WAIT(name)                                                                                    \
	wait_queue_t name = {                                                                                \
		0, current, autoremove_wake_function, { &(name).task_list, &(name).task_list }, {}           \
	}

#define wake_up(x)               __wake_up(x, TASK_UNINTERRUPTIBLE | TASK_INTERRUPTIBLE, 1, nullptr)
#define wake_up_interruptible(x) __wake_up(x, TASK_INTERRUPTIBLE, 1, nullptr)

#endif
