/*
 * The platform's record of the module and the module's entry points, called
 * by the kernel half's own. The kernel's record of it is made by modpost.
 */
#include <linux/module.h>

#include "internal.h"

extern "C" {
extern const initcall_t __MODULE_SYM(__module_init_) __attribute__((weak));
extern const exitcall_t __MODULE_SYM(__module_exit_) __attribute__((weak));
extern const char __MODULE_SYM(__module_license_)[] __attribute__((weak));
extern const char __MODULE_SYM(__module_description_)[] __attribute__((weak));

#define __MODULE_STR2(x) #x
#define __MODULE_STR(x) __MODULE_STR2(x)

struct module __this_module = {
	__MODULE_STR(KBUILD_MODNAME),
	&__MODULE_SYM(__module_init_),
	&__MODULE_SYM(__module_exit_),
	__MODULE_SYM(__module_license_),
	__MODULE_SYM(__module_description_),
	{ 0 },
	0,
};

int pl_module_init(void)
{
	const initcall_t *init = __this_module.init;

	if (!init)
		return 0;
	cpu_enter_process();
	const int err = (*init)();
	cpu_leave_process();
	return err;
}

/* After the module's exit nothing of it may still run: timers, files on their way out, events. */
void pl_module_exit(void)
{
	const exitcall_t *exit = __this_module.exit;

	if (exit) {
		cpu_enter_process();
		(*exit)();
		cpu_leave_process();
	}
	timers_shutdown();
	proc_shutdown();
	lk_input_flush_events();
}
}
