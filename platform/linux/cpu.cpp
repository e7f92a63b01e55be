/*
 * The module's one processor. The module was written for a uniprocessor
 * kernel without preemption, and takes no locks: there, an interrupt or a
 * timer runs to its end before anything else, and a process inside the
 * module gives way only when it sleeps in schedule() or when a copy from
 * user memory faults. On a kernel with many processors, preemption or
 * threaded interrupts (PREEMPT_RT), the glue keeps that contract, the way
 * the big kernel lock kept it for the drivers of that time:
 *
 *  - a process that calls into the module holds the process lock for as
 *    long as it is inside, and lets it go only across schedule() and a
 *    user copy, so two processes never interleave between those points;
 *  - whoever runs module code, the receive path, a timer or that process,
 *    holds the processor lock (a spinlock, which PREEMPT_RT makes a
 *    sleeping one), so no two of them run module code at once. A process
 *    lets it go around the platform calls that may sleep or that take the
 *    locks of the receive path (a port's write, creating and removing
 *    files, registering devices), as the uniprocessor let interrupts in
 *    anywhere in process code.
 *
 * An entry point that the build leaves out of it (MICOM_UNSERIALISED) runs
 * module code without either, for showing what the contract is for.
 */
#include "internal.h"

/* Who runs module code now: a process, the receive path or a timer (cpu_irq), or nobody. */
static char cpu_irq_marker;
static void *const cpu_irq = &cpu_irq_marker;
static void *cpu_running;

/* The process inside the module, and how deep. */
static void *cpu_owner;
static int cpu_depth;

/* Both are written under their lock and read by a process to learn whether it is the one. */
static void *cpu_owner_now(void)
{
	return __atomic_load_n(&cpu_owner, __ATOMIC_RELAXED);
}

static bool cpu_running_self(void)
{
	return __atomic_load_n(&cpu_running, __ATOMIC_RELAXED) == lk_current();
}

static void cpu_run(void *who)
{
	lk_cpu_take();
	__atomic_store_n(&cpu_running, who, __ATOMIC_RELAXED);
}

static void cpu_stop(void)
{
	__atomic_store_n(&cpu_running, nullptr, __ATOMIC_RELAXED);
	lk_cpu_give();
}

void cpu_enter_process(enum cpu_entry entry)
{
	void *self = lk_current();

	if (!cpu_serialised(entry))
		return;
	if (cpu_owner_now() != self) {
		lk_process_take();
		__atomic_store_n(&cpu_owner, self, __ATOMIC_RELAXED);
	}
	cpu_depth++;
	cpu_run(self);
}

void cpu_leave_process(enum cpu_entry entry)
{
	if (!cpu_serialised(entry))
		return;
	cpu_stop();
	if (--cpu_depth == 0) {
		__atomic_store_n(&cpu_owner, nullptr, __ATOMIC_RELAXED);
		lk_process_give();
	}
}

void cpu_enter_irq(enum cpu_entry entry)
{
	if (cpu_serialised(entry))
		cpu_run(cpu_irq);
}

void cpu_leave_irq(enum cpu_entry entry)
{
	if (cpu_serialised(entry))
		cpu_stop();
}

bool cpu_sleepable_begin(void)
{
	if (cpu_owner_now() != lk_current() || !cpu_running_self())
		return false;
	cpu_stop();
	return true;
}

void cpu_sleepable_end(bool released)
{
	if (released)
		cpu_run(lk_current());
}

struct cpu_yield cpu_yield_begin(void)
{
	struct cpu_yield y = { 0, false };

	if (cpu_owner_now() != lk_current())
		return y;
	y.running = cpu_running_self();
	if (y.running)
		cpu_stop();
	y.depth = cpu_depth;
	cpu_depth = 0;
	__atomic_store_n(&cpu_owner, nullptr, __ATOMIC_RELAXED);
	lk_process_give();
	return y;
}

void cpu_yield_end(struct cpu_yield y)
{
	if (!y.depth)
		return;
	lk_process_take();
	__atomic_store_n(&cpu_owner, lk_current(), __ATOMIC_RELAXED);
	cpu_depth = y.depth;
	if (y.running)
		cpu_run(lk_current());
}

#ifdef MICOM_DISCONNECT_WINDOW
bool cpu_running_here(void)
{
	return cpu_running_self();
}
#endif
