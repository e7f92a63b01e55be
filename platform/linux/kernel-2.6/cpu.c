/*
 * The locks behind the module's one processor (see cpu.cpp) on Linux 2.6: a
 * spinlock held by whichever context runs module code, and a semaphore (2.6
 * has no mutex) held by the process that is inside the module between two
 * of its sleeps. On a uniprocessor kernel without preemption the spinlock
 * only turns interrupts off, which the module's contract already holds
 * there, and the semaphore is never contended but across a sleep. Built
 * with MICOM_UNSERIALISED, the platform half takes neither.
 */
#include <linux/config.h>

#include <linux/delay.h>
#include <linux/kernel.h>
#include <linux/sched.h>
#include <linux/spinlock.h>

#include <asm/semaphore.h>

#include "internal.h"

static DEFINE_SPINLOCK(lk_cpu_lock);
static unsigned long lk_cpu_flags;
static DECLARE_MUTEX(lk_process_sem);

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
	down(&lk_process_sem);
}

void lk_process_give(void)
{
	up(&lk_process_sem);
}

void lk_schedule(void)
{
	schedule();
}

/* 2.6 has no WARN(): the same words, and the stack. */
void lk_warn(const char *what)
{
	printk(KERN_ERR "WARNING: micom: %s\n", what);
	dump_stack();
}

#ifdef MICOM_UNSERIALISED
void lk_cpu_stall(unsigned int microseconds)
{
	for (; microseconds > 1000; microseconds -= 1000)
		udelay(1000);
	udelay(microseconds);
}
#endif
