#ifndef _ASM_UACCESS_H
#define _ASM_UACCESS_H

#include <linux/compiler.h>

/*
 * Copies n bytes from user memory after checking the range. Returns the
 * number of bytes that could not be copied: all n when the check fails.
 */
extern "C" __near unsigned long copy_from_user(void *to, const void __user *from, unsigned long n);
extern "C" __near unsigned long copy_to_user(void __user *to, const void *from, unsigned long n);

#endif
