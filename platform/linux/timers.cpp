/*
 * Timers of the board's generation on the kernel's: each platform timer
 * keeps its kernel timer in its own room. A timer counts as pending from
 * mod_timer until it fires or is stopped, as the base it is on tells.
 */
#include <linux/timer.h>

#include "internal.h"

static_assert(sizeof(((struct timer_list *)nullptr)->impl) == LK_IMPL_WORDS * sizeof(unsigned long));

/* What a pending timer's base points to. */
struct tvec_t_base_s {
	int cpu;
};
static struct tvec_t_base_s timer_base;

extern "C" void init_timer(struct timer_list *timer)
{
	timer->entry.next = nullptr;
	timer->base = nullptr;
	lk_timer_setup(timer->impl, timer);
}

extern "C" int mod_timer(struct timer_list *timer, unsigned long expires)
{
	timer->expires = expires;
	timer->base = &timer_base;
	return lk_timer_mod(timer->impl, expires);
}

/* Once it returns the timer's function is not running anywhere. */
extern "C" int del_timer(struct timer_list *timer)
{
	const int pending = lk_timer_del(timer->impl);

	timer->base = nullptr;
	return pending;
}

/* Timer context. */
void pl_timer_fire(void *cookie)
{
	struct timer_list *timer = static_cast<struct timer_list *>(cookie);

	timer->base = nullptr;
	timer->function(timer->data);
}
