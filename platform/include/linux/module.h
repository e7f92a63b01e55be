#ifndef _LINUX_MODULE_H
#define _LINUX_MODULE_H

#include <linux/init.h>
#include <linux/types.h>

/*
 * A loadable module. The record of each module is laid out by the build
 * (as modpost does) under the module's name, KBUILD_MODNAME.
 */
struct module {
	const char *name;
	const initcall_t *init; /* the module's module_init, or null */
	const exitcall_t *exit; /* the module's module_exit, or null */
	const char *license;
	const char *description;
	atomic_t refcount;
	int state;
	const struct kernel_symbol *syms; /* the module's exported symbols, syms up to syms_end */
	const struct kernel_symbol *syms_end;
};

/* One exported symbol, as the symbol table of the kernel keeps it. */
struct kernel_symbol {
	const void *value;
	const char *name;
	struct module *owner;
	unsigned long crc;
};

#ifndef KBUILD_MODNAME
#error "KBUILD_MODNAME names the module being built"
#endif

#define __MODULE_PASTE2(a, b) a##b
#define __MODULE_PASTE(a, b)  __MODULE_PASTE2(a, b)
#define __MODULE_SYM(prefix)  __MODULE_PASTE(prefix, KBUILD_MODNAME)

#define __this_module __MODULE_SYM(__this_module_)
extern "C" struct module __this_module;
#define THIS_MODULE (&__this_module)

#define module_init(fn) extern "C" const initcall_t __MODULE_SYM(__module_init_) = fn
#define module_exit(fn) extern "C" const exitcall_t __MODULE_SYM(__module_exit_) = fn

#ifdef MODULE
/* A loadable module also keeps its information where the kernel's module loader reads it. */
#define __MODULE_INFO(tag, text)                                                                             \
	__attribute__((section(".modinfo"), used, aligned(1))) static const char __MODULE_PASTE(             \
	        __modinfo_, tag)[] = #tag "=" text
#else
#define __MODULE_INFO(tag, text) static_assert(true)
#endif

#ifdef MICOM_BOARD_KERNEL
/* The board's own kernel reads the information from .modinfo alone, and does not keep it loaded. */
#define MODULE_LICENSE(text)     __MODULE_INFO(license, text)
#define MODULE_DESCRIPTION(text) __MODULE_INFO(description, text)
#else
#define MODULE_LICENSE(text)                                                                                 \
	__MODULE_INFO(license, text);                                                                        \
	extern "C" const char __MODULE_SYM(__module_license_)[] = text
#define MODULE_DESCRIPTION(text)                                                                             \
	__MODULE_INFO(description, text);                                                                    \
	extern "C" const char __MODULE_SYM(__module_description_)[] = text
#endif

/* Exported symbols land in one table that the module loader searches by name. */
#define EXPORT_SYMBOL(sym)                                                                                   \
	static const char __kstrtab_##sym[] = #sym;                                                          \
	__attribute__((section("__ksymtab"), used,                                                           \
	               aligned(sizeof(void *)))) static const struct kernel_symbol __ksymtab_##sym = {       \
		(const void *)&sym, __kstrtab_##sym, THIS_MODULE, 0                                          \
	}

extern "C" {
int try_module_get(struct module *module);
void module_put(struct module *module);
void *__symbol_get(const char *name);
void __symbol_put(const char *name);
}

#define symbol_get(x) ((decltype(&x))__symbol_get(#x))
#define symbol_put(x) __symbol_put(#x)

#endif
