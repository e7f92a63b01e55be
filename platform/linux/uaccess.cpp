/*
 * User memory: the kernel's own copy, so a write's buffer is checked as the
 * kernel checks it. A copy may fault and sleep, so others run meanwhile, as
 * on the uniprocessor.
 */
#include <asm/uaccess.h>

#include "internal.h"

extern "C" unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	const struct cpu_yield y = cpu_yield_begin();
	const unsigned long left = lk_copy_from_user(to, from, n);
	cpu_yield_end(y);
	return left;
}
