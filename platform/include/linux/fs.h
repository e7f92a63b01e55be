#ifndef _LINUX_FS_H
#define _LINUX_FS_H

#include <linux/types.h>

/* An open file; its contents belong to the kernel. */
struct file;
struct inode;
struct inode_operations;
struct file_operations;

#endif
