// SPDX-License-Identifier: GPL-2.0
/*
 * The locks behind the module's one processor (see cpu.cpp): a spinlock
 * held by whichever context runs module code, and a mutex held by the
 * process that is inside the module between two of its sleeps. At an entry
 * point that the build leaves out (MICOM_UNSERIALISED), the platform half
 * takes neither, as on the kernel the module was written for.
 */
#include <linux/bug.h>
#include <linux/delay.h>
#include <linux/mutex.h>
#include <linux/sched.h>
#include <linux/spinlock.h>

#include "internal.h"

static DEFINE_SPINLOCK(lk_cpu_lock);
static unsigned long lk_cpu_flags;
static DEFINE_MUTEX(lk_process_mutex);

void lk_cpu_take(void)
{
	unsigned long flags;

	spin_lock_irqsave(&lk_cpu_lock, flags);
	lk_cpu_flags = flags;
}

void lk_cpu_give(void)
{
	spin_unlock_irqrestore(&lk_cpu_lock, lk_cpu_flags);
}

void lk_process_take(void)
{
	mutex_lock(&lk_process_mutex);
}

void lk_process_give(void)
{
	mutex_unlock(&lk_process_mutex);
}

void lk_schedule(void)
{
	schedule();
}

void lk_warn(const char *what)
{
	WARN(1, "micom: %s\n", what);
}

#ifdef MICOM_UNSERIALISED_ENTRIES
void lk_cpu_stall(unsigned int microseconds)
{
	for (; microseconds > 1000; microseconds -= 1000)
		udelay(1000);
	udelay(microseconds);
}
#endif
