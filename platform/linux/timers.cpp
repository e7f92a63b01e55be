/*
 * Timers of the board's generation on the kernel's: each platform timer
 * keeps its kernel timer in its own room. A timer counts as pending from
 * mod_timer until it fires or is stopped, as the base it is on tells. On a
 * kernel with many processors an expiry may already be on its way, waiting
 * for the module's processor, when the timer is stopped or armed again:
 * it then finds the timer stopped, or pending once more, and does nothing,
 * so that del_timer and mod_timer keep their uniprocessor meaning.
 */
#include <linux/timer.h>

#include "internal.h"

ROOM_HOLDS(struct timer_list, TIMER);

/* The kernel's timer, in the platform timer's room. */
static struct lk_timer *kernel_timer(struct timer_list *timer)
{
	return reinterpret_cast<struct lk_timer *>(timer->impl);
}

/* What a pending timer's base points to. */
struct tvec_t_base_s {
	int cpu;
};
static struct tvec_t_base_s timer_base;

/* Every timer that was set up, linked through its entry, to be stopped when the module goes. */
static LIST_HEAD(timers_set_up);

extern "C" void init_timer(struct timer_list *timer)
{
	if (!timer->entry.next)
		list_link(&timer->entry, &timers_set_up);
	timer->base = nullptr;
	lk_timer_setup(kernel_timer(timer), timer);
}

extern "C" int mod_timer(struct timer_list *timer, unsigned long expires)
{
	timer->expires = expires;
	timer->base = &timer_base;
	return lk_timer_mod(kernel_timer(timer), expires);
}

/* Once it returns the timer's function does not run for this expiry. */
extern "C" int del_timer(struct timer_list *timer)
{
	const int pending = timer->base != nullptr;

	timer->base = nullptr;
	lk_timer_del(kernel_timer(timer));
	return pending;
}

/*
 * Timer context. An expiry left outside the processor, or without its look,
 * has its window between the kernel timer firing (or that look) and its
 * function's run: a reader may end its wait and the next reader mark its own
 * meanwhile.
 */
void pl_timer_fire(struct timer_list *timer)
{
	cpu_window(CPU_RECHECK, CPU_WINDOW_EXPIRY);
	cpu_enter_irq(CPU_TIMER);
	if (!cpu_serialised(CPU_RECHECK) || (timer->base && !lk_timer_pending(kernel_timer(timer)))) {
		cpu_window(CPU_TIMER, CPU_WINDOW_EXPIRY);
		timer->base = nullptr;
		timer->function(timer->data);
	}
	cpu_leave_irq(CPU_TIMER);
}

/* Module unload, after the module's exit: a timer still armed is reported, then stopped. */
void timers_shutdown(void)
{
	while (!list_empty(&timers_set_up)) {
		struct timer_list *timer = container_of(timers_set_up.next, struct timer_list, entry);
		list_unlink(&timer->entry);
		if (timer->base)
			lk_warn("a timer is still armed when the module goes");
		lk_timer_shutdown(kernel_timer(timer));
	}
}
