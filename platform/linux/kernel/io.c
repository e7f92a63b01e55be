// SPDX-License-Identifier: GPL-2.0
/*
 * The board's I/O registers. Built for the board, the port accessors reach
 * them at mips_io_port_base plus the address. On any other machine the
 * platform half keeps an in-memory register block in their place, and its
 * accesses can be read, in order, from debugfs as micom/io.
 */
#include <linux/debugfs.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/slab.h>
#include <linux/version.h>

#include "internal.h"

#ifdef MICOM_BOARD

unsigned int lk_inl(unsigned long port)
{
	return inl(port);
}

void lk_outl(unsigned int value, unsigned long port)
{
	outl(value, port);
}

void lk_io_init(void)
{
}

void lk_io_exit(void)
{
}

#else

static struct dentry *lk_io_dir;

/* Each read shows the accesses made since the one before. */
static ssize_t lk_io_read(struct file *file, char __user *buffer, size_t count, loff_t *pos)
{
	const size_t size = PAGE_SIZE;
	char *text;
	ssize_t n;

	if (*pos != 0)
		return 0;
	text = kmalloc(size, GFP_KERNEL);
	if (!text)
		return -ENOMEM;
	n = simple_read_from_buffer(buffer, count, pos, text, pl_io_log_take(text, size));
	kfree(text);
	return n;
}

static const struct file_operations lk_io_fops = {
	.owner = THIS_MODULE,
	.read = lk_io_read,
#if LINUX_VERSION_CODE < KERNEL_VERSION(6, 12, 0)
	.llseek = no_llseek,
#endif
};

void lk_io_init(void)
{
	lk_io_dir = debugfs_create_dir("micom", NULL);
	debugfs_create_file("io", 0400, lk_io_dir, NULL, &lk_io_fops);
}

void lk_io_exit(void)
{
	debugfs_remove(lk_io_dir);
}

#endif
