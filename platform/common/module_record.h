/*
 * The platform's record of the module being built, for both kernels
 * underneath it: its name, its entry points and its information, each
 * weak, so that a module without one of them (no module_exit, say) leaves
 * it null. MODULE_RECORD(...) is its initialiser; what follows the common
 * part (the bounds of the module's own exports, where the kernel has no
 * record of its own for them) goes in the arguments.
 */
#ifndef MICOM_PLATFORM_MODULE_RECORD_H
#define MICOM_PLATFORM_MODULE_RECORD_H

#include <linux/module.h>

extern "C" {
extern const initcall_t __MODULE_SYM(__module_init_) __attribute__((weak));
extern const exitcall_t __MODULE_SYM(__module_exit_) __attribute__((weak));
extern const char __MODULE_SYM(__module_license_)[] __attribute__((weak));
extern const char __MODULE_SYM(__module_description_)[] __attribute__((weak));
}

#define __MODULE_STR2(x) #x
#define __MODULE_STR(x)  __MODULE_STR2(x)

#define MODULE_RECORD(...)                                                                                   \
	{                                                                                                    \
		__MODULE_STR(KBUILD_MODNAME), &__MODULE_SYM(__module_init_), &__MODULE_SYM(__module_exit_),  \
		        __MODULE_SYM(__module_license_), __MODULE_SYM(__module_description_), { 0 }, 0,      \
		        __VA_ARGS__                                                                          \
	}

#endif
