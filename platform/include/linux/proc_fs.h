/*
 * Declares /proc entries served by callbacks: create_proc_entry makes one, the caller fills in its
 * callbacks and data, and remove_proc_entry takes it away by name and parent.
 */
#ifndef _LINUX_PROC_FS_H
#define _LINUX_PROC_FS_H

#include <linux/compiler.h>
#include <linux/fs.h>
#include <linux/stat.h>
#include <linux/types.h>

struct module;

typedef int(read_proc_t)(char *page, char **start, off_t off, int count, int *eof, void *data);
/* The buffer is a user address, so its bytes must be fetched with copy_from_user. */
typedef int(write_proc_t)(struct file *file, const char __user *buffer, unsigned long count, void *data);

/* A file or directory in /proc. */
struct proc_dir_entry {
	unsigned int low_ino;
	unsigned short namelen;
	const char *name;
	mode_t mode;
	nlink_t nlink;
	uid_t uid;
	gid_t gid;
	unsigned long size;
	struct inode_operations *proc_iops;
	struct file_operations *proc_fops;
	struct module *owner;
	struct proc_dir_entry *next, *parent, *subdir;
	/* Passed to read_proc and write_proc as their last argument. */
	void *data;
	read_proc_t *read_proc;
	write_proc_t *write_proc;
	atomic_t count;
	int deleted;
};

extern "C" {
struct proc_dir_entry *create_proc_entry(const char *name, mode_t mode, struct proc_dir_entry *parent);
void remove_proc_entry(const char *name, struct proc_dir_entry *parent);
}

#endif
