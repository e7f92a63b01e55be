/* User memory: the kernel's own copy, so a write's buffer is checked as the kernel checks it. */
#include <asm/uaccess.h>

#include "glue.h"

extern "C" unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	return lk_copy_from_user(to, from, n);
}
