/*
 * The record of one module, laid out at build time as modpost does for the
 * kernel: its name, its entry points, its information and its table of
 * exported symbols. The module loader finds it by its name,
 * __this_module_<name>.
 */
#include <linux/module.h>

extern "C" {
extern const initcall_t __MODULE_SYM(__module_init_) __attribute__((weak));
extern const exitcall_t __MODULE_SYM(__module_exit_) __attribute__((weak));
extern const char __MODULE_SYM(__module_license_)[] __attribute__((weak));
extern const char __MODULE_SYM(__module_description_)[] __attribute__((weak));

/* Bounds of this module's own __ksymtab section; absent when it exports nothing. */
extern const struct kernel_symbol __start___ksymtab[] __attribute__((weak, visibility("hidden")));
extern const struct kernel_symbol __stop___ksymtab[] __attribute__((weak, visibility("hidden")));

#define __MODULE_STR2(x) #x
#define __MODULE_STR(x)  __MODULE_STR2(x)

/* The one symbol the loader looks up; everything else of a module stays inside it. */
struct module __this_module __attribute__((visibility("default"))) = {
	__MODULE_STR(KBUILD_MODNAME),
	&__MODULE_SYM(__module_init_),
	&__MODULE_SYM(__module_exit_),
	__MODULE_SYM(__module_license_),
	__MODULE_SYM(__module_description_),
	{ 0 },
	0,
	__start___ksymtab,
	__stop___ksymtab,
};
}
