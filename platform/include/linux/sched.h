#ifndef _LINUX_SCHED_H
#define _LINUX_SCHED_H

#include <linux/types.h>

#define TASK_RUNNING         0
#define TASK_INTERRUPTIBLE   1
#define TASK_UNINTERRUPTIBLE 2

/* A process; its contents belong to the kernel. */
struct task_struct;

extern "C" {
__near struct task_struct *get_current(void);
void schedule(void);
__near int signal_pending(struct task_struct *p);
void set_current_state(long state);
}

#define current get_current()

#endif
