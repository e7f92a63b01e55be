/*
 * Linux 2.6's timers, kept in the room that each platform timer leaves for
 * them, with the function and the data word of their time.
 */
#include <linux/config.h>

#include <linux/kernel.h>
#include <linux/timer.h>

#include <micom-room.h>

#include "internal.h"
#include "records.h"

LK_FITS(lk_timer, TIMER);

/* Timer context. */
static void lk_timer_fire(unsigned long data)
{
	pl_timer_fire(((struct lk_timer *)data)->cookie);
}

void lk_timer_setup(struct lk_timer *t, struct pl_timer *cookie)
{
	init_timer(&t->timer);
	t->timer.function = lk_timer_fire;
	t->timer.data = (unsigned long)t;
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
