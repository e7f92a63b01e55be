/*
 * Two readers that hand the CPU to each other: a read of driver/ping or
 * driver/pong takes turns with a reader of the other file, PINGPONG_ROUNDS
 * times, each turn a sleep on the queue and a wake-up of the other side, as
 * a driver's reply wait sleeps and its interrupt wakes it.
 */
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/sched.h>
#include <linux/wait.h>

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Two readers taking turns, for the host kernel's benchmarks");

#define PINGPONG_ROUNDS 10000

static DECLARE_WAIT_QUEUE_HEAD(pingpong_wait);
static int pingpong_turn; /* 0: ping's, 1: pong's */

static void pingpong_wait_turn(int side)
{
	DEFINE_WAIT(wait);
	for (;;) {
		prepare_to_wait(&pingpong_wait, &wait, TASK_INTERRUPTIBLE);
		if (pingpong_turn == side || signal_pending(current))
			break;
		schedule();
	}
	finish_wait(&pingpong_wait, &wait);
}

static int pingpong_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start, (void)count, (void)eof;
	if (off)
		return 0;
	const int side = data ? 1 : 0;
	for (int i = 0; i < PINGPONG_ROUNDS; i++) {
		pingpong_wait_turn(side);
		pingpong_turn = !side;
		wake_up(&pingpong_wait);
	}
	return sprintf(page, "%d\n", PINGPONG_ROUNDS);
}

static void pingpong_create(const char *name, void *data)
{
	struct proc_dir_entry *entry = create_proc_entry(name, 0444, nullptr);
	if (entry) {
		entry->owner = THIS_MODULE;
		entry->read_proc = pingpong_read;
		entry->data = data;
	}
}

static int pingpong_init(void)
{
	pingpong_create("driver/ping", nullptr);
	pingpong_create("driver/pong", &pingpong_turn);
	return 0;
}

static void pingpong_exit(void)
{
	remove_proc_entry("driver/pong", nullptr);
	remove_proc_entry("driver/ping", nullptr);
}

module_init(pingpong_init);
module_exit(pingpong_exit);
