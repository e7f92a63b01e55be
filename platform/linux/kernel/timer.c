// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel timers kept in the room that each platform timer leaves for them.
 */
#include <linux/build_bug.h>
#include <linux/timer.h>

#include "internal.h"

struct lk_timer {
	struct timer_list timer;
	void *cookie;
};

static struct lk_timer *lk_timer_of(void *impl)
{
	BUILD_BUG_ON(sizeof(struct lk_timer) > LK_IMPL_WORDS * sizeof(unsigned long));
	return impl;
}

/* Timer context. */
static void lk_timer_fire(struct timer_list *timer)
{
	pl_timer_fire(container_of(timer, struct lk_timer, timer)->cookie);
}

/* A timer set up again while it is armed is the kernel's business: its debug objects report it. */
void lk_timer_setup(void *impl, void *cookie)
{
	struct lk_timer *t = lk_timer_of(impl);

	timer_setup(&t->timer, lk_timer_fire, 0);
	t->cookie = cookie;
}

int lk_timer_mod(void *impl, unsigned long expires)
{
	return mod_timer(&lk_timer_of(impl)->timer, expires);
}

/* Under the module's processor: an expiry already running finds the timer stopped. */
int lk_timer_del(void *impl)
{
	return del_timer(&lk_timer_of(impl)->timer);
}

int lk_timer_pending(void *impl)
{
	return timer_pending(&lk_timer_of(impl)->timer);
}

/* Module unload: once it returns the timer's function is not running anywhere. */
void lk_timer_shutdown(void *impl)
{
	del_timer_sync(&lk_timer_of(impl)->timer);
}
