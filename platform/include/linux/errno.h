/*
 * Error numbers, which kernel functions return negated, as in -EINTR.
 */
#ifndef _LINUX_ERRNO_H
#define _LINUX_ERRNO_H

#define EPERM  1
#define ENOENT 2
#define EINTR  4
#define EIO    5
#define ENODEV 19
#define EFAULT 14
#define EBUSY  16
#define EINVAL 22
#define ENOMEM 12

#endif
