/*
 * The board's I/O registers on Linux 2.6. Built for the board, the port
 * accessors reach them at mips_io_port_base plus the address. On any other
 * machine the platform half keeps an in-memory register block in their
 * place, and its accesses can be read, in order, from debugfs as micom/io.
 */
#include <linux/config.h>

/* debugfs.h wants the types of fs.h first. */
#include <linux/fs.h>

#include <linux/debugfs.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/slab.h>

#include <asm/io.h>
#include <asm/uaccess.h>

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

static struct dentry *lk_io_dir, *lk_io_file;

/* Each read shows the accesses made since the one before. */
static ssize_t lk_io_read(struct file *file, char __user *buffer, size_t count, loff_t *pos)
{
	char *text;
	size_t n;
	ssize_t result;

	if (*pos != 0)
		return 0;
	text = kmalloc(PAGE_SIZE, GFP_KERNEL);
	if (!text)
		return -ENOMEM;
	n = pl_io_log_take(text, PAGE_SIZE);
	if (n > count)
		n = count;
	result = copy_to_user(buffer, text, n) ? -EFAULT : (ssize_t)n;
	if (result > 0)
		*pos += result;
	kfree(text);
	return result;
}

static struct file_operations lk_io_fops = {
	.owner = THIS_MODULE,
	.read = lk_io_read,
	.llseek = no_llseek,
};

void lk_io_init(void)
{
	lk_io_dir = debugfs_create_dir("micom", NULL);
	lk_io_file = debugfs_create_file("io", 0400, lk_io_dir, NULL, &lk_io_fops);
}

/* 2.6's debugfs removes one entry at a time, the file before its directory. */
void lk_io_exit(void)
{
	debugfs_remove(lk_io_file);
	debugfs_remove(lk_io_dir);
}

#endif
