// SPDX-License-Identifier: GPL-2.0
/*
 * Other kernel code that uses the micom module's exported get_productname:
 * /proc/productname_reader shows the name it returns, at every read.
 */
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/seq_file.h>

char *get_productname(void);

static int productname_reader_show(struct seq_file *m, void *v)
{
	seq_printf(m, "get_productname: [%s]\n", get_productname());
	return 0;
}

static int __init productname_reader_init(void)
{
	return proc_create_single("productname_reader", 0444, NULL, productname_reader_show) ? 0 : -ENOMEM;
}

static void __exit productname_reader_exit(void)
{
	remove_proc_entry("productname_reader", NULL);
}

module_init(productname_reader_init);
module_exit(productname_reader_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Reads the product name that the micom module exports");
