#ifndef _LINUX_COMPILER_H
#define _LINUX_COMPILER_H

/* Address-space and attribute markers, as the kernel spells them. */
#define __user
#define __kernel
#define __iomem
#define __init
#define __exit
#define __force

#define likely(x)   __builtin_expect(!!(x), 1)
#define unlikely(x) __builtin_expect(!!(x), 0)

#endif
