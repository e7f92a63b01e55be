// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel timers kept in the room that each platform timer leaves for them.
 */
#include <linux/build_bug.h>
#include <linux/timer.h>

#include <micom-room.h>

#include "internal.h"
#include "records.h"

/* Timer context. */
static void lk_timer_fire(struct timer_list *timer)
{
	pl_timer_fire(container_of(timer, struct lk_timer, timer)->cookie);
}

/* A timer set up again while it is armed is the kernel's business: its debug objects report it. */
void lk_timer_setup(struct lk_timer *t, struct pl_timer *cookie)
{
	LK_FITS(lk_timer, TIMER);
	timer_setup(&t->timer, lk_timer_fire, 0);
	t->cookie = cookie;
}

int lk_timer_mod(struct lk_timer *t, unsigned long expires)
{
	return mod_timer(&t->timer, expires);
}

/* Under the module's processor: an expiry already running finds the timer stopped. */
int lk_timer_del(struct lk_timer *t)
{
	return del_timer(&t->timer);
}

int lk_timer_pending(struct lk_timer *t)
{
	return timer_pending(&t->timer);
}

/* Module unload: once it returns the timer's function is not running anywhere. */
void lk_timer_shutdown(struct lk_timer *t)
{
	del_timer_sync(&t->timer);
}
