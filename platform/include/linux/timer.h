#ifndef _LINUX_TIMER_H
#define _LINUX_TIMER_H

#include <linux/jiffies.h>
#include <linux/list.h>
#include <linux/types.h>

struct tvec_t_base_s;

/* A one-shot kernel timer: function(data) runs in timer context at expires. */
struct timer_list {
	struct list_head entry;
	unsigned long expires;
	spinlock_t lock;
	unsigned long magic;
	void (*function)(unsigned long);
	unsigned long data;
	struct tvec_t_base_s *base;
	/* Room for the record that a kernel underneath keeps of the timer; zero until it is set up. */
	alignas(KERNEL_TIMER_ALIGN) unsigned long impl[KERNEL_TIMER_ROOM];
};

extern "C" {
__near void init_timer(struct timer_list *timer);
int mod_timer(struct timer_list *timer, unsigned long expires);
int del_timer(struct timer_list *timer);
void add_timer(struct timer_list *timer);
}

static inline int timer_pending(const struct timer_list *timer)
{
	return timer->base != nullptr;
}

#endif
