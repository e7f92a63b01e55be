/*
 * Module entry points, the module's exported symbols, and the kernel's
 * memory, tasks and user memory as the platform half uses them: Linux 2.6.
 */
#include <linux/config.h>

#include <linux/module.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/string.h>

#include <asm/uaccess.h>

#include "internal.h"

/* The module's accessor for other kernel code, declared as the module declares it. */
char *get_productname(void);
EXPORT_SYMBOL(get_productname);

static int __init micom_glue_init(void)
{
	int err;

	lk_io_init();
	err = pl_module_init();
	if (err)
		lk_io_exit();
	return err;
}

static void __exit micom_glue_exit(void)
{
	pl_module_exit();
	lk_io_exit();
}

module_init(micom_glue_init);
module_exit(micom_glue_exit);

/* An open file of the module keeps it loaded, as a file's owner does. */
int lk_module_get(void)
{
	return try_module_get(THIS_MODULE);
}

void lk_module_put(void)
{
	module_put(THIS_MODULE);
}

/* Process context: the platform half's own records, never the module's. */
void *lk_zalloc(unsigned long size)
{
	void *p = kmalloc(size, GFP_KERNEL);

	if (p)
		memset(p, 0, size);
	return p;
}

void lk_free(void *p)
{
	kfree(p);
}

void *lk_page_alloc(void)
{
	return (void *)__get_free_page(GFP_KERNEL);
}

void lk_page_free(void *page)
{
	free_page((unsigned long)page);
}

unsigned long lk_page_size(void)
{
	return PAGE_SIZE;
}

struct task_struct *lk_current(void)
{
	return current;
}

int lk_signal_pending(struct task_struct *task)
{
	return signal_pending(task);
}

unsigned long lk_copy_from_user(void *to, const void *from, unsigned long n)
{
	return copy_from_user(to, (const void __user *)from, n);
}

unsigned long lk_copy_to_user(void *to, const void *from, unsigned long n)
{
	return copy_to_user((void __user *)to, from, n);
}
