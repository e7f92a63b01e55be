/*
 * A serio driver for tests of the serio core, wait queues, timers and
 * signals. It binds RS-232 ports with protocol 0x99. Its file driver/line
 * waits on its queue when read: for a byte 'D' from the line, the timer or a
 * signal (mode 0), or (mode 1) for the wake-up that the port's answer to a
 * written 'W' brings between prepare_to_wait and schedule.
 */
#include <linux/jiffies.h>
#include <linux/kernel.h>
#include <linux/module.h>
#include <linux/proc_fs.h>
#include <linux/sched.h>
#include <linux/serio.h>
#include <linux/timer.h>
#include <linux/wait.h>

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("A line for tests of the serio core and of waiting");

#define PROBE_PROTO 0x99

extern "C" {

struct probe_line_control {
	int connects, disconnects, reconnects;
	int open_result, reconnect_result;
	int bytes;
	unsigned char last;
	unsigned int last_flags;
	int mode;
	unsigned long wait_ticks;
	int done, expired;
	int fired[16]; /* slots of the test timers, in the order they fired */
	int fired_count;
};

struct probe_line_control probe_line;

static struct serio *probe_port;
static DECLARE_WAIT_QUEUE_HEAD(probe_wait);
static struct timer_list probe_timer;
static struct timer_list probe_timers[8];

static void probe_timeout(unsigned long data)
{
	(void)data;
	probe_line.expired = 1;
	wake_up(&probe_wait);
}

/* Interrupt context: any wake-up ends no wait by itself, 'D' ends a wait. */
void probe_line_wake(int done)
{
	if (done)
		probe_line.done = 1;
	wake_up(&probe_wait);
}

static int probe_wait_read(char *page)
{
	const unsigned long start = jiffies;
	int signalled = 0;
	probe_line.done = 0;
	probe_line.expired = 0;
	mod_timer(&probe_timer, jiffies + probe_line.wait_ticks);
	DEFINE_WAIT(wait);
	for (;;) {
		prepare_to_wait(&probe_wait, &wait, TASK_INTERRUPTIBLE);
		if (probe_line.done || probe_line.expired)
			break;
		if (signal_pending(current)) {
			signalled = 1;
			break;
		}
		schedule();
	}
	finish_wait(&probe_wait, &wait);
	del_timer(&probe_timer);
	const char *how = probe_line.done ? "done" : signalled ? "signal" : "expired";
	return sprintf(page, "%s %lu\n", how, jiffies - start);
}

static int probe_echo_read(char *page)
{
	const unsigned long start = jiffies;
	DEFINE_WAIT(wait);
	prepare_to_wait(&probe_wait, &wait, TASK_INTERRUPTIBLE);
	serio_write(probe_port, 'W');
	schedule();
	finish_wait(&probe_wait, &wait);
	return sprintf(page, "woke %lu\n", jiffies - start);
}

static int probe_line_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start, (void)count, (void)eof, (void)data;
	if (off)
		return 0;
	return probe_line.mode ? probe_echo_read(page) : probe_wait_read(page);
}

static void probe_fire(unsigned long slot)
{
	if (probe_line.fired_count < 16)
		probe_line.fired[probe_line.fired_count++] = int(slot);
}

/* The test timers: mod_timer for jiffies + ticks; its result. */
int probe_timer_arm(int slot, unsigned long ticks)
{
	struct timer_list *t = &probe_timers[slot];
	if (!t->function) {
		init_timer(t);
		t->function = probe_fire;
		t->data = (unsigned long)slot;
	}
	return mod_timer(t, jiffies + ticks);
}

int probe_timer_cancel(int slot)
{
	return del_timer(&probe_timers[slot]);
}

/* Sets a test timer up again, armed or not. */
void probe_timer_setup(int slot)
{
	init_timer(&probe_timers[slot]);
}

EXPORT_SYMBOL(probe_line);
EXPORT_SYMBOL(probe_line_wake);
EXPORT_SYMBOL(probe_timer_arm);
EXPORT_SYMBOL(probe_timer_cancel);
EXPORT_SYMBOL(probe_timer_setup);

} // extern "C"

static irqreturn_t probe_interrupt(struct serio *port, unsigned char data, unsigned int flags,
                                   struct pt_regs *regs)
{
	(void)port, (void)regs;
	probe_line.bytes++;
	probe_line.last = data;
	probe_line.last_flags = flags;
	if (data == 'W' || data == 'D')
		probe_line_wake(data == 'D');
	return IRQ_HANDLED;
}

static void probe_connect(struct serio *port, struct serio_driver *drv)
{
	probe_line.connects++;
	if ((port->type & SERIO_TYPE) != SERIO_RS232 || (port->type & SERIO_PROTO) != PROBE_PROTO)
		return;
	probe_port = port;
	probe_line.open_result = serio_open(port, drv);
	if (probe_line.open_result)
		return;
	struct proc_dir_entry *entry = create_proc_entry("driver/line", 0444, nullptr);
	if (entry) {
		entry->owner = THIS_MODULE;
		entry->read_proc = probe_line_read;
	}
}

static void probe_disconnect(struct serio *port)
{
	probe_line.disconnects++;
	remove_proc_entry("driver/line", nullptr);
	serio_close(port);
}

static int probe_reconnect(struct serio *port)
{
	(void)port;
	probe_line.reconnects++;
	return probe_line.reconnect_result;
}

static struct serio_driver probe_driver = {
	.private_ = nullptr,
	.description = "Test line",
	.manual_bind = 0,
	.write_wakeup = nullptr,
	.interrupt = probe_interrupt,
	.connect = probe_connect,
	.reconnect = probe_reconnect,
	.disconnect = probe_disconnect,
	.cleanup = nullptr,
	.driver = { .name = "probe_line", .owner = nullptr },
	.node = { nullptr, nullptr },
};

static int probe_line_init(void)
{
	init_timer(&probe_timer);
	probe_timer.function = probe_timeout;
	probe_line.wait_ticks = 100;
	serio_register_driver(&probe_driver);
	return 0;
}

static void probe_line_exit(void)
{
	serio_unregister_driver(&probe_driver);
}

module_init(probe_line_init);
module_exit(probe_line_exit);
