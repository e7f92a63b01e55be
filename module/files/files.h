/*
 * Declares the read and write handlers that the status table pairs with its files; reads return
 * the bytes put in page, writes the count taken.
 */
#ifndef MICOM_FILES_FILES_H
#define MICOM_FILES_FILES_H

#include <linux/proc_fs.h>
#include <linux/serio.h>
#include <linux/types.h>

/* The handlers behind the /proc/driver files, in process context. */
int charger_read(char *page, char **start, off_t off, int count, int *eof, void *data);

int power_read(char *page, char **start, off_t off, int count, int *eof, void *data);
/* Takes four bytes at most: a write of 10 returns 4. */
int power_write(struct file *file, const char __user *buffer, unsigned long count, void *data);
void power_process_check(struct serio *port);

/* Returns ten raw bytes, not text. */
int keeloq_read(char *page, char **start, off_t off, int count, int *eof, void *data);

int beep_write(struct file *file, const char __user *buffer, unsigned long count, void *data);
/* 65536 sends nothing, as its low 16 bits are zero. */
int restart_write(struct file *file, const char __user *buffer, unsigned long count, void *data);

int usbled_read(char *page, char **start, off_t off, int count, int *eof, void *data);
int usbled_write(struct file *file, const char __user *buffer, unsigned long count, void *data);

#endif
