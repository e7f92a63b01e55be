// The process calls: the task on the CPU, its state, its signals and
// schedule(). The tasks themselves are the machine's (machine/cpu.cpp).
#include <linux/sched.h>

#include "internal.h"

using namespace host::detail;

extern "C" {

struct task_struct *get_current(void)
{
	return cpu_current();
}

void set_current_state(long state)
{
	cpu_set_state(state);
}

int signal_pending(struct task_struct *p)
{
	HOST_INTERLEAVE("signal_pending");
	return cpu_signal_pending(p);
}

void schedule(void)
{
	HOST_INTERLEAVE("schedule");
	cpu_schedule();
}

} // extern "C"
