#include <asm/uaccess.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/sched.h>
#include <linux/string.h>

#include "link/frame.h"
#include "link/status.h"

/* All readers of all files sleep here; every wake-up wakes them all. */
DECLARE_WAIT_QUEUE_HEAD(micom_device_wait);

void micom_wake_readers(void)
{
	wake_up(&micom_device_wait);
}

/*
 * Runs in the port's receive interrupt for every report that the receiver
 * does not consume itself. The value is stored whether or not anyone waits.
 */
void ircon_put_status(int code, int value)
{
	const s8 c = s8(code);

	for (struct status_entry &entry : status_list) {
		if (entry.code != c)
			continue;
		entry.state = MICOM_ANSWERED;
		entry.value = value;
		micom_wake_readers();
		return;
	}
}

/* Timer context: the slave did not answer in time. */
__cold void micom_timeout(unsigned long data)
{
	struct status_entry *entry = reinterpret_cast<struct status_entry *>(data);

	entry->state = MICOM_EXPIRED;
	micom_wake_readers();
}

__cold bool micom_state_done(const struct status_entry *entry)
{
	return entry->state != MICOM_WAITING;
}

/*
 * Process context; the only place where the module sleeps in its reply wait,
 * until done(entry) holds or a signal comes first (then 1). The reader is on
 * the queue and marked sleeping before it tests the condition, so a report
 * or an expiry at any moment ends the sleep; the condition is tested before
 * the signal, so it wins over one. The wait entry's task is the sleeping
 * process, current.
 */
static int micom_sleep(struct status_entry *entry, micom_done_t done)
{
	int interrupted = 0;

	DEFINE_WAIT(wait);
	for (;;) {
		prepare_to_wait(&micom_device_wait, &wait, TASK_INTERRUPTIBLE);
		if (done(entry))
			break;
		if (signal_pending(wait.task)) {
			interrupted = 1;
			break;
		}
		schedule();
	}
	finish_wait(&micom_device_wait, &wait);
	return interrupted;
}

/* Process context: the query, the timer, and the sleep until the end condition. */
static int micom_reply_wait(struct status_entry *entry, const struct micom_query *query)
{
	int interrupted = 0;

	if (query->prepare)
		query->prepare();
	/* The port went while this reader waited for its turn: it ends as on an expiry. */
	if (!entry->port) {
		entry->state = MICOM_EXPIRED;
		return 0;
	}
	entry->state = MICOM_WAITING;
	ircon_send_packet(entry->port, query->code, 0, 0);
	mod_timer(&entry->timer, jiffies + query->ticks);

	if (!(query->pretest && query->done(entry)))
		interrupted = micom_sleep(entry, query->done);

	del_timer(&entry->timer);
	return interrupted;
}

/*
 * Process context. Two readers of one file share its state and timer, so a
 * second reader sleeps until the first has finished its whole wait; a signal
 * before its turn comes skips the read.
 */
__cold micom_reply_result micom_reply(struct status_entry *entry, const struct micom_query *query)
{
	if (down_interruptible(&entry->turn))
		return MICOM_REPLY_SKIPPED;

	const int interrupted = micom_reply_wait(entry, query);
	up(&entry->turn);
	return interrupted ? MICOM_REPLY_INTERRUPTED : MICOM_REPLY_ENDED;
}

/* The lbo file: the last value that the slave reported, without asking. */
__cold int micom_devices_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start;
	(void)count;
	(void)eof;

	if (off >= 2)
		return 0;

	/* The file's entry, the one of the table with the file's name: the names are all different. */
	const struct status_entry *entry = static_cast<const struct status_entry *>(data);

	/* "unknown\n" takes no number: the value then goes unused. */
	const s32 value = entry->value;
	return sprintf(page, value == -1 ? "unknown\n" : "%d", value);
}

/* Takes up to four bytes a call and does nothing with them. */
__cold int micom_devices_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
{
	(void)file;
	(void)data;

	char buf[4];
	const unsigned long len = count <= sizeof(buf) ? count : sizeof(buf);

	copy_from_user(buf, buffer, len);
	return int(len);
}

__cold void micom_status_init(void)
{
	for (struct status_entry &entry : status_list)
		init_MUTEX(&entry.turn);
}

/*
 * Process context, a step of bind after the input device is registered.
 * Returns 0 when all seven files exist; when one cannot be created the
 * earlier ones are removed again and -1 is returned.
 */
__cold int micom_proc_init(struct serio *port)
{
	for (int i = 0; i < MICOM_STATUS_FILES; i++) {
		struct status_entry *entry = &status_list[i];
		/* The only file without a write handler holds the lock code, a secret. */
		const mode_t mode = entry->write_handler ? 0644 : 0400;

		struct proc_dir_entry *file = create_proc_entry(entry->name, S_IFREG | mode, nullptr);
		if (!file) {
			for (int j = 0; j < i; j++)
				remove_proc_entry(status_list[j].name, nullptr);
			return -1;
		}

		entry->port = port;
		/* A reader of the last bind may still be finishing: it keeps its expiry. */
		if (!down_trylock(&entry->turn)) {
			entry->state = MICOM_IDLE;
			up(&entry->turn);
		}
		init_timer(&entry->timer);
		entry->timer.function = micom_timeout;
		entry->timer.data = reinterpret_cast<unsigned long>(entry);

		file->owner = THIS_MODULE;
		file->read_proc = entry->read_handler;
		file->data = entry;
		file->write_proc = entry->write_handler;
	}
	return 0;
}

/*
 * Process context, the first step of unbind. Removes all seven names,
 * whether or not each file exists, and lets go of the port: no timer stays
 * armed, a wait still running ends as on an expiry, and a reader still
 * waiting for its turn sends nothing.
 */
__cold void micom_proc_exit(void)
{
	for (struct status_entry &entry : status_list) {
		remove_proc_entry(entry.name, nullptr);
		if (timer_pending(&entry.timer))
			del_timer(&entry.timer);
		entry.port = nullptr;
		if (entry.state == MICOM_WAITING)
			entry.state = MICOM_EXPIRED;
	}
	micom_wake_readers();
}
