#ifndef MICOM_LINK_STATUS_H
#define MICOM_LINK_STATUS_H

#include <asm/semaphore.h>
#include <linux/proc_fs.h>
#include <linux/serio.h>
#include <linux/timer.h>
#include <linux/types.h>
#include <linux/wait.h>

/* Reply states of a status entry. */
constexpr s32 MICOM_IDLE = 0;
constexpr s32 MICOM_WAITING = -1;
constexpr s32 MICOM_ANSWERED = 1;
constexpr s32 MICOM_EXPIRED = 2;

constexpr int MICOM_STATUS_FILES = 7;

/*
 * ----- One /proc/driver file: its reports, its handlers, its reply wait -----
 * The table's rows give the first five fields; the rest start empty and are
 * set when a port is bound (micom_proc_init), the turn at module load.
 */
struct status_entry {
	const char *name;
	s8 code;
	s32 value; /* -1: none reported yet */
	read_proc_t *read_handler;
	write_proc_t *write_handler;
	s32 state = MICOM_IDLE;
	struct timer_list timer = {};
	struct serio *port = nullptr;
	/* Readers of this file take turns at the reply wait, one at a time. */
	struct semaphore turn = {};
};

/* The seven files, defined with their handlers (files/table.cpp). */
extern struct status_entry status_list[MICOM_STATUS_FILES];
extern wait_queue_head_t micom_device_wait;

__near void ircon_put_status(int code, int value);
/* wake_up(&micom_device_wait): every reader of every file tests its condition again. */
__near void micom_wake_readers(void);
void micom_timeout(unsigned long data);

/*
 * The opening of a read handler that asks the slave afresh: a read at
 * offset 0 gets the file's entry; one further on shows nothing (null).
 */
static inline struct status_entry *micom_read_entry(off_t off, void *data)
{
	return off == 0 ? static_cast<struct status_entry *>(data) : nullptr;
}

int micom_devices_read(char *page, char **start, off_t off, int count, int *eof, void *data);
int micom_devices_write(struct file *file, const char __user *buffer, unsigned long count, void *data);

/* Module init: every file's turn free. */
__near void micom_status_init(void);
__near int micom_proc_init(struct serio *port);
__near void micom_proc_exit(void);

/* What one reader asks and waits for. */
typedef bool (*micom_done_t)(const struct status_entry *entry);

struct micom_query {
	void (*prepare)(void); /* before the entry is marked waiting, or null */
	s8 code;               /* the query frame's code; both parameter bytes are 0 */
	unsigned long ticks;   /* timeout */
	micom_done_t done;     /* the end condition */
	bool pretest;          /* test the end condition once before sleeping */
};

/* How a reply wait ended. */
enum micom_reply_result {
	MICOM_REPLY_ENDED,       /* the end condition held */
	MICOM_REPLY_INTERRUPTED, /* a signal during the wait */
	MICOM_REPLY_SKIPPED,     /* a signal before this reader's turn: nothing was sent */
};

__near micom_reply_result micom_reply(struct status_entry *entry, const struct micom_query *query);

bool micom_state_done(const struct status_entry *entry);

#endif
