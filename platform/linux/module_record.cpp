/*
 * The platform's record of the module and the module's entry points, called
 * by the kernel half's own. The kernel's record of it is made by modpost.
 */
#include "module_record.h"
#include "internal.h"

extern "C" {
/* The kernel keeps the table of exports of its own record. */
struct module __this_module = MODULE_RECORD();

int pl_module_init(void)
{
	const initcall_t *init = __this_module.init;

	if (!init)
		return 0;
	cpu_enter_process(CPU_INIT);
	const int err = (*init)();
	cpu_leave_process(CPU_INIT);
	return err;
}

/* After the module's exit nothing of it may still run: timers, files on their way out, events. */
void pl_module_exit(void)
{
	const exitcall_t *exit = __this_module.exit;

	if (exit) {
		cpu_enter_process(CPU_EXIT);
		(*exit)();
		cpu_leave_process(CPU_EXIT);
	}
	timers_shutdown();
	proc_shutdown();
	lk_input_flush_events();
}
}
