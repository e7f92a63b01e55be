/*
 * A module for tests of semaphores. A read of its file driver/sem takes a
 * hold of its semaphore with down_interruptible and keeps it: "got N" for
 * the Nth hold taken, or "interrupted E" with the error. The test gives
 * holds back, tries to take one and sets the semaphore up again through the
 * exported calls.
 */
#include <asm/semaphore.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("A semaphore for tests of sleeping locks");

static struct semaphore probe_sem;
static int probe_sem_taken;

static int probe_sem_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start, (void)count, (void)eof, (void)data;
	if (off)
		return 0;
	const int err = down_interruptible(&probe_sem);
	if (err)
		return sprintf(page, "interrupted %d\n", err);
	return sprintf(page, "got %d\n", ++probe_sem_taken);
}

extern "C" {

void probe_sem_init(int count)
{
	sema_init(&probe_sem, count);
	probe_sem_taken = 0;
}

void probe_sem_up(void)
{
	up(&probe_sem);
}

int probe_sem_trylock(void)
{
	return down_trylock(&probe_sem);
}

EXPORT_SYMBOL(probe_sem_init);
EXPORT_SYMBOL(probe_sem_up);
EXPORT_SYMBOL(probe_sem_trylock);

} // extern "C"

static int probe_sem_load(void)
{
	init_MUTEX(&probe_sem);
	struct proc_dir_entry *entry = create_proc_entry("driver/sem", 0444, nullptr);
	if (!entry)
		return -1;
	entry->owner = THIS_MODULE;
	entry->read_proc = probe_sem_read;
	return 0;
}

static void probe_sem_unload(void)
{
	remove_proc_entry("driver/sem", nullptr);
}

module_init(probe_sem_load);
module_exit(probe_sem_unload);
