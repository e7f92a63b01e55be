/*
 * Declares the kernel's text formatting and number parsing, and defines an element count for
 * arrays.
 */
#ifndef _LINUX_KERNEL_H
#define _LINUX_KERNEL_H

#include <linux/compiler.h>
#include <linux/stddef.h>
#include <linux/types.h>

extern "C" {
int sprintf(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base);
}

/* Needs a true array; a pointer would yield its own size divided by the element's. */
#define ARRAY_SIZE(x) (sizeof(x) / sizeof((x)[0]))

#endif
