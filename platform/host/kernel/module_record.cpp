/*
 * The record of one module, laid out at build time as modpost does for the
 * kernel: its name, its entry points, its information and its table of
 * exported symbols. The module loader finds it by its name,
 * __this_module_<name>.
 */
#include "module_record.h"

extern "C" {
/* Bounds of this module's own __ksymtab section; absent when it exports nothing. */
extern const struct kernel_symbol __start___ksymtab[] __attribute__((weak, visibility("hidden")));
extern const struct kernel_symbol __stop___ksymtab[] __attribute__((weak, visibility("hidden")));

/* The one symbol the loader looks up; everything else of a module stays inside it. */
struct module __this_module __attribute__((visibility("default"))) =
        MODULE_RECORD(__start___ksymtab, __stop___ksymtab);
}
