/*
 * The window of an entry point that has no call of the glue's in it, in a
 * build that leaves that entry point out of the module's processor
 * (Kbuild). Its calls come from the compiler's instrumentation, and objtool
 * does not check it.
 */
#include <linux/serio.h>

#include "internal.h"

/*
 * An unbind left out of the processor meets a reader between the reader's
 * look at its entry's port and its mark of the wait, two statements of the
 * reply wait with no call between them: the reader then sends on a port let
 * go, waits out its own timer and leaves it armed for the next bind's
 * init_timer. It meets a writer between two bytes of a frame. A build that
 * leaves the unbind out compiles the reply wait with a call before each of
 * its loads and stores (Kbuild), which stops a reader between its look at
 * the port being unbound and its mark; a byte's write stops its writer. The
 * stop lasts while the unbind runs, as a virtual CPU stops when its host
 * runs something else, and the unbind waits as long for a process to come
 * to one. A write to the port from then on is reported (serio.cpp). With
 * the unbind inside the processor no process is in module code while it
 * runs, and a stop would only hold the unbind back.
 */
static struct serio *cpu_unbinding;
static void *cpu_unbinder;
/*
 * One process stops at an unbind, the first to come to a window: a stop
 * holds its CPU, and stops one after another, inside the processor, would
 * keep the grace period that the unbind's removal of the input device
 * waits for from ever ending.
 */
static bool cpu_stop_taken;

void cpu_unbind_begin(struct serio *port)
{
	__atomic_store_n(&cpu_unbinder, lk_current(), __ATOMIC_RELAXED);
	__atomic_store_n(&cpu_stop_taken, false, __ATOMIC_RELAXED);
	__atomic_store_n(&cpu_unbinding, port, __ATOMIC_RELEASE);
	for (unsigned int t = 0; t < CPU_WINDOW_UNBIND && !__atomic_load_n(&cpu_stop_taken, __ATOMIC_ACQUIRE);
	     t += 100)
		lk_cpu_stall(100);
}

void cpu_unbind_end(void)
{
	__atomic_store_n(&cpu_unbinding, nullptr, __ATOMIC_RELEASE);
}

void cpu_unbind_stop(const struct serio *port)
{
	if (!port || __atomic_load_n(&cpu_unbinding, __ATOMIC_ACQUIRE) != port ||
	    __atomic_load_n(&cpu_unbinder, __ATOMIC_RELAXED) == lk_current() ||
	    __atomic_exchange_n(&cpu_stop_taken, true, __ATOMIC_ACQ_REL))
		return;
	for (unsigned int t = 0;
	     t < CPU_WINDOW_UNBIND && __atomic_load_n(&cpu_unbinding, __ATOMIC_ACQUIRE) == port; t += 100)
		lk_cpu_stall(100);
}

/*
 * The calls come before each access: the one before a load of the port
 * being unbound, by a process inside the processor, marks that process as
 * having looked, and the one before its next 4-byte store (the mark of its
 * wait) stops it.
 */
static void *cpu_looker;

extern "C" void __tsan_read8(void *addr)
{
	const struct serio *port = __atomic_load_n(&cpu_unbinding, __ATOMIC_ACQUIRE);

	if (port && *static_cast<struct serio *const *>(addr) == port && cpu_running_here())
		__atomic_store_n(&cpu_looker, lk_current(), __ATOMIC_RELAXED);
}

extern "C" void __tsan_write4(void *addr)
{
	(void)addr;
	void *self = lk_current();

	if (__atomic_load_n(&cpu_looker, __ATOMIC_RELAXED) != self)
		return;
	__atomic_store_n(&cpu_looker, nullptr, __ATOMIC_RELAXED);
	cpu_unbind_stop(__atomic_load_n(&cpu_unbinding, __ATOMIC_ACQUIRE));
}

/* The reply wait's other loads and stores. */
extern "C" {
#define CPU_NO_WINDOW(access)                                                                                \
	void __tsan_##access(void *addr)                                                                     \
	{                                                                                                    \
		(void)addr;                                                                                  \
	}
CPU_NO_WINDOW(read1)
CPU_NO_WINDOW(read2)
CPU_NO_WINDOW(read4)
CPU_NO_WINDOW(read16)
CPU_NO_WINDOW(write1)
CPU_NO_WINDOW(write2)
CPU_NO_WINDOW(write8)
CPU_NO_WINDOW(write16)
void __tsan_write_range(void *addr, unsigned long size)
{
	(void)addr;
	(void)size;
}
/* Called by the constructor that the build takes out of the object. */
void __tsan_init(void)
{
}
}
