#ifndef MICOM_PRODUCTNAME_PRODUCTNAME_H
#define MICOM_PRODUCTNAME_PRODUCTNAME_H

#include <linux/proc_fs.h>
#include <linux/types.h>

__near int productname_init(void);
__near void productname_exit(void);

int productname_read(char *page, char **start, off_t off, int count, int *eof, void *data);
int productname_write(struct file *file, const char __user *buffer, unsigned long count, void *data);

/* For other kernel code, written in C: the live name, always terminated. */
extern "C" char *get_productname(void);

#endif
