/*
 * The record of one module, laid out at build time as modpost does for the
 * kernel: its name, its entry points and its information, placed in the
 * table that the module loader searches by name.
 */
#include <linux/module.h>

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
}

__attribute__((section("__modules"), used, aligned(sizeof(void *)))) static struct module *const __module_entry =
	&__this_module;
