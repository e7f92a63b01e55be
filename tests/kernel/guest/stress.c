/*
 * stress read FILE SECONDS [PAUSE] | stress write FILE SECONDS
 * stress keys SECONDS | stress kill FILE SECONDS [timed] | stress hold SECONDS
 * stress timed FILE SECONDS
 * stress openrace DRVCTL SECONDS
 *
 * One worker of the stress scenario. It runs for SECONDS and prints one
 * line of counts:
 *   read:  reads of FILE that returned one of its documented texts, reads
 *          of a file that was gone (unbound: ENOENT, EIO), and any other
 *          result, each bad one also printed as "bad read FILE: ...";
 *          PAUSE microseconds between reads (500 by default, 0 for lock
 *          code captures back to back); and of those documented, the lock
 *          code records that a bind change cut (texts.h), counted apart;
 *   write: writes of a valid command that were taken as documented, gone,
 *          and bad ones;
 *   keys:  key events of the remote's input device, reopened each time the
 *          port is bound again, and presses without their release;
 *   kill:  readers of FILE ended part way through their read by SIGKILL,
 *          or by SIGINT caught (the read then returns what the file shows
 *          on a signal, a documented text as well), those that had
 *          finished or found the file gone first, and bad ones ("bad kill
 *          FILE: ...", a reader that did not end among them, with its
 *          kernel stack); one that took longer than 10 s to end is said
 *          too ("slow kill FILE: ..."), with its kernel stack at 10 s;
 *          with timed, each signal followed at once by a timed read of
 *          FILE (below) by the signaller, counted on a "timed" line;
 *   timed: reads of FILE (charger or keeloq) back to back while the slave
 *          sends nothing, each timed by the kernel's tick counter (jiffies,
 *          the timestamp of /proc/schedstat): documented texts, gone, and
 *          bad ones, a read that ended before its reply wait's timer could
 *          expire among them ("bad timed FILE: ..."). Only the timer ends a
 *          wait that no answer ends: it is armed for N ticks from a moment
 *          after the read began and fires once the counter has moved N
 *          times from there, so a read that saw the counter move fewer
 *          times was ended by an expiry that was not its own;
 *   hold:  rounds of descriptors of the port's files opened as soon as they are
 *          there (racing the bind that makes them), held for a while across
 *          unbinds and rmmod, then read or written once each: a documented
 *          result, or EIO from a file that went meanwhile ("bad hold ..."
 *          otherwise).
 *
 * The readers, writers, signallers and holders hold off while
 * /run/quiet/alone exists, but the signaller with timed.
 *
 * openrace binds the port (its sysfs drvctl) from CPU 0 again and again
 * for SECONDS, while a process on every other CPU opens
 * /proc/driver/keeloq over and over until it has it open, and a process of
 * real-time priority on CPU 0 stops the bind now and then for a while.
 * Every descriptor must hold a reference on the module from its open on,
 * however early in the bind it came: closed one by one, each lowers the
 * module's count by one, and with a lock code read waiting on the earliest
 * of them (the slave silent) rmmod is refused.
 * Prints what was wrong, then whether it was all right, or that fewer than
 * OPENRACE_ROUNDS binds fitted in the time, which shows nothing either way.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <linux/input.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "texts.h"

static double now(void)
{
	struct timespec ts;

	clock_gettime(CLOCK_MONOTONIC, &ts);
	return ts.tv_sec + ts.tv_nsec / 1e9;
}

/*
 * The register accesses that the module makes, as the debugfs io file shows
 * them: those of a usbhost read or write, each with the values that it can
 * have, and the count of those that did not fit.
 */
static int io_line_ok(const char *line)
{
	static const struct {
		const char *kind;
		unsigned long port, value[2];
	} accesses[] = {
		{ "inl ", 0xB190002C, { 0, 0 } },     { "outl", 0xB190002C, { 0, 0 } },
		{ "inl ", 0xB1700000, { 0, 0x100 } }, { "outl", 0xB1700000, { 0, 0x100 } },
		{ "inl ", 0xB1700010, { 0, 0 } },     { "outl", 0xB1700010, { 0, 0 } },
		{ "inl ", 0xB1700014, { 0, 1 } },     { "outl", 0xB1700014, { 0, 1 } },
		{ "inl ", 0xB1700008, { 0, 0x100 } }, { "outl", 0xB1700008, { 0x01000000, 0x01000100 } },
	};
	char kind[5], end;
	unsigned long port, value;
	unsigned int unlogged;

	if (sscanf(line, "+%u not logged%c", &unlogged, &end) == 2 && end == '\n')
		return 1;
	if (strlen(line) != 23 || line[22] != '\n' || sscanf(line, "%4c %8lX %8lX", kind, &port, &value) != 3)
		return 0;
	kind[4] = '\0';
	for (size_t i = 0; i < sizeof accesses / sizeof accesses[0]; i++)
		if (strcmp(kind, accesses[i].kind) == 0 && port == accesses[i].port &&
		    (value == accesses[i].value[0] || value == accesses[i].value[1]))
			return 1;
	return 0;
}

/*
 * The accesses of one usbhost write, in order: the five read-modify-write
 * steps that prepare the pins, the function register read and written twice,
 * the output register. A usbhost read is one access, "inl  B1700008".
 */
static const struct {
	const char *kind;
	unsigned long port;
} usbhost_write[] = {
	{ "inl ", 0xB190002C }, { "outl", 0xB190002C }, { "inl ", 0xB1700000 }, { "outl", 0xB1700000 },
	{ "inl ", 0xB1700010 }, { "outl", 0xB1700010 }, { "inl ", 0xB1700000 }, { "outl", 0xB1700000 },
	{ "inl ", 0xB1700010 }, { "outl", 0xB1700010 }, { "inl ", 0xB1700014 }, { "outl", 0xB1700014 },
	{ "outl", 0xB1700014 }, { "outl", 0xB1700008 },
};
enum { USBHOST_WRITE = sizeof usbhost_write / sizeof usbhost_write[0] };

/*
 * A read of the log shows whole handlers' accesses: a handler makes its
 * accesses inside the module's processor and the read takes the log there
 * too, so no read begins or ends inside a usbhost write. The log keeps 64
 * accesses: one that filled up may end inside a write, and says so in its
 * last line, "+N not logged". Returns 0 and the line where that fails.
 */
static int io_ok(const char *t, int *where)
{
	int step = 0, unlogged = 0;

	for (*where = 1; *t; ++*where) {
		const char *nl = strchr(t, '\n');
		char line[64], kind[5];
		unsigned long port;
		if (!nl || nl - t + 1 >= (long)sizeof line || unlogged)
			return 0;
		memcpy(line, t, nl - t + 1);
		line[nl - t + 1] = '\0';
		t = nl + 1;
		if (!io_line_ok(line))
			return 0;
		if (line[0] == '+') {
			unlogged = 1;
			continue;
		}
		sscanf(line, "%4c %8lX", kind, &port);
		kind[4] = '\0';
		if (step == 0 && strcmp(kind, "inl ") == 0 && port == 0xB1700008)
			continue;
		if (strcmp(kind, usbhost_write[step].kind) != 0 || port != usbhost_write[step].port)
			return 0;
		step = (step + 1) % USBHOST_WRITE;
	}
	return step == 0 || unlogged;
}

/* What FILE gives: a /proc/driver file's texts, or the io log's lines. */
static int result_ok(const char *name, const char *t, size_t n)
{
	int where;

	if (strcmp(name, "io") == 0)
		return strlen(t) == n && io_ok(t, &where);
	return text_ok(name, t, n);
}

static int gone(int err)
{
	return err == ENOENT || err == EIO;
}

/* debugfs refuses an open with ENXIO while the file's module is on its way out. */
static int gone_at_open(const char *name, int err)
{
	return gone(err) || (err == ENXIO && strcmp(name, "io") == 0);
}

static void bad(const char *what, const char *name, const char *detail)
{
	printf("bad %s %s: %s\n", what, name, detail);
	fflush(stdout);
}

enum outcome { OUTCOME_OK, OUTCOME_GONE, OUTCOME_BAD, OUTCOME_CUT };

/*
 * The kernel's count of device events (/sys/kernel/uevent_seqnum): an
 * unbind, a bind, a line discipline's coming or going and a module's load
 * each add to it, and nothing else in the stress does. 0 when it cannot be
 * read.
 */
static unsigned long long uevents(void)
{
	static int fd = -1;
	char buf[32];

	if (fd < 0)
		fd = open("/sys/kernel/uevent_seqnum", O_RDONLY);
	const ssize_t n = fd < 0 ? -1 : pread(fd, buf, sizeof buf - 1, 0);
	buf[n > 0 ? n : 0] = '\0';
	return strtoull(buf, NULL, 10);
}

/*
 * While a quiet phase's last part times its reads (/run/quiet/alone), the
 * other workers that call into the module hold off, so that those reads
 * wait for no one else's turn or lock: 10 ms at a time, then 1.
 */
static int held_off(void)
{
	if (access("/run/quiet/alone", F_OK) != 0)
		return 0;
	usleep(10000);
	return 1;
}

/*
 * Opens a file for a worker: one that is gone counts as lost, any other
 * failure as wrong and is said; either way the worker waits 1 ms and goes
 * on. Returns the descriptor, or -1.
 */
static int open_counted(const char *path, int flags, const char *what, const char *name, unsigned long *lost,
                        unsigned long *wrong)
{
	const int fd = open(path, flags);

	if (fd >= 0)
		return fd;
	if (gone(errno))
		(*lost)++;
	else {
		char detail[96];

		(*wrong)++;
		snprintf(detail, sizeof detail, "open: %s", strerror(errno));
		bad(what, name, detail);
	}
	usleep(1000);
	return -1;
}

/* The count of device events when this worker started (main). */
static unsigned long long uevents_at_start;

/*
 * Reads fd through and judges what came; detail says what was wrong with it.
 * A lock code record that a bind change cut (texts.h) is OUTCOME_CUT: with
 * status 00 when a device event came during the read, with status FF (the
 * bytes that such a capture left) when one came since the worker started.
 */
static enum outcome read_through(int fd, const char *name, char *detail, size_t size)
{
	char text[4096];
	size_t n = 0;
	ssize_t r;
	const unsigned long long events = strcmp(name, "keeloq") == 0 ? uevents() : 0;

	while ((r = read(fd, text + n, sizeof text - 1 - n)) > 0)
		n += r;
	const int err = errno;
	text[n] = '\0';
	if (r < 0 && gone(err))
		return OUTCOME_GONE;
	if (r == 0 && result_ok(name, text, n))
		return OUTCOME_OK;
	if (r == 0 && strcmp(name, "keeloq") == 0 && keeloq_cut_ok((const unsigned char *)text, n)) {
		const unsigned long long after = uevents();
		const unsigned long long since = (unsigned char)text[0] == 0xFF ? uevents_at_start : events;
		if (since && after != since)
			return OUTCOME_CUT;
	}
	if (r < 0)
		snprintf(detail, size, "read: %s", strerror(err));
	else if (strcmp(name, "io") == 0) {
		int where = 0;
		io_ok(text, &where);
		int len = snprintf(detail, size, "%zu bytes, not whole handlers' accesses at line %d:", n,
		                   where);
		/* The lines around it, one access a line. */
		const char *line = text;
		for (int i = 1; i < where - 2 && (line = strchr(line, '\n')); i++)
			line++;
		if (line && len > 0 && (size_t)len < size)
			snprintf(detail + len, size - len, " \"%.90s\"", line);
		for (char *c = detail; *c; c++)
			if (*c == '\n')
				*c = '|';
	} else if (strcmp(name, "keeloq") == 0) {
		int len = snprintf(detail, size, "%zu bytes", n);
		for (size_t i = 0; i < n && i < 10 && len > 0 && (size_t)len < size; i++)
			len += snprintf(detail + len, size - len, " %02X", (unsigned char)text[i]);
	} else
		snprintf(detail, size, "%zu bytes \"%.60s\"", n, text);
	return OUTCOME_BAD;
}

/* A file of the module: one of /proc/driver, or io, the debugfs log of its register accesses. */
static void file_path(char *path, size_t size, const char *name)
{
	if (strcmp(name, "io") == 0)
		snprintf(path, size, "/sys/kernel/debug/micom/io");
	else
		snprintf(path, size, "/proc/driver/%s", name);
}

static int reader(const char *name, double seconds, unsigned int pause)
{
	char path[64], detail[192];
	unsigned long ok = 0, lost = 0, wrong = 0, cut = 0;
	const double end = now() + seconds;

	file_path(path, sizeof path, name);
	while (now() < end) {
		if (held_off())
			continue;
		int fd = open(path, O_RDONLY);
		if (fd < 0) {
			if (gone_at_open(name, errno)) {
				lost++;
				usleep(1000);
				continue;
			}
			wrong++;
			snprintf(detail, sizeof detail, "open: %s", strerror(errno));
			bad("read", name, detail);
			continue;
		}
		const enum outcome o = read_through(fd, name, detail, sizeof detail);
		close(fd);
		if (o == OUTCOME_OK)
			ok++;
		else if (o == OUTCOME_CUT) {
			ok++;
			cut++;
		} else if (o == OUTCOME_GONE)
			lost++;
		else {
			wrong++;
			bad("read", name, detail);
		}
		/* A breath between reads, so that the rebinds get the CPUs too. */
		if (pause)
			usleep(pause);
	}
	printf("read %s %lu ok %lu gone %lu bad %lu cut\n", name, ok, lost, wrong, cut);
	return 0;
}

static int schedstat = -1;

/* The kernel's tick counter, as /proc/schedstat shows it; 0 when it cannot be read. */
static unsigned long long jiffies(void)
{
	char buf[256];
	const ssize_t n = pread(schedstat, buf, sizeof buf - 1, 0);
	buf[n > 0 ? n : 0] = '\0';
	const char *t = strstr(buf, "timestamp ");
	return t ? strtoull(t + 10, NULL, 10) : 0;
}

/* The ticks that a read of FILE waits at most for the slave's answer. */
static unsigned long reply_ticks(const char *name)
{
	return strcmp(name, "keeloq") == 0 ? 100 : 2;
}

static int schedstat_open(const char *name)
{
	schedstat = open("/proc/schedstat", O_RDONLY);
	if (schedstat < 0 || jiffies() == 0) {
		printf("timed %s: no tick counter in /proc/schedstat\n", name);
		return -1;
	}
	return 0;
}

struct timed_counts {
	unsigned long ok, lost, wrong;
};

/* One read of FILE on fd, timed: it must have seen the tick counter move as often as its wait lasts. */
static void timed_read(int fd, const char *name, struct timed_counts *c)
{
	char detail[160];
	const unsigned long window = reply_ticks(name);
	const unsigned long long j0 = jiffies();
	const double t0 = now();
	const enum outcome o = read_through(fd, name, detail, sizeof detail);
	const unsigned long long j1 = jiffies();
	const double t1 = now();

	if (o == OUTCOME_GONE)
		c->lost++;
	else if (o == OUTCOME_BAD) {
		c->wrong++;
		bad("timed", name, detail);
	} else if (j1 - j0 < window) {
		c->wrong++;
		snprintf(detail, sizeof detail,
		         "a read ended before its timer could expire: the tick counter moved %llu "
		         "times of %lu, in %.0f us",
		         j1 - j0, window, (t1 - t0) * 1e6);
		bad("timed", name, detail);
	} else
		c->ok++;
}

static int timed_reader(const char *name, double seconds)
{
	char path[64];
	struct timed_counts c = { 0, 0, 0 };
	const double end = now() + seconds;

	if (schedstat_open(name) < 0)
		return 1;
	file_path(path, sizeof path, name);
	while (now() < end) {
		const int fd = open_counted(path, O_RDONLY, "timed", name, &c.lost, &c.wrong);
		if (fd < 0)
			continue;
		timed_read(fd, name, &c);
		close(fd);
	}
	printf("timed %s %lu ok %lu gone %lu bad\n", name, c.ok, c.lost, c.wrong);
	return 0;
}

/* Writes a command on fd and judges what the file took of it. */
static enum outcome write_command(int fd, const struct file_command *c, char *detail, size_t size)
{
	const ssize_t w = write(fd, c->text, strlen(c->text));
	const int err = errno;

	if (w == c->taken)
		return OUTCOME_OK;
	if (w < 0 && gone(err))
		return OUTCOME_GONE;
	snprintf(detail, size, "\"%s\" took %zd (%s)", c->text, w, w < 0 ? strerror(err) : "");
	return OUTCOME_BAD;
}

static int writer(const char *name, double seconds)
{
	char path[64], detail[96];
	unsigned long ok = 0, lost = 0, wrong = 0;
	const double end = now() + seconds;

	snprintf(path, sizeof path, "/proc/driver/%s", name);
	while (now() < end) {
		if (held_off())
			continue;
		for (size_t i = 0; i < sizeof file_commands / sizeof file_commands[0]; i++) {
			const struct file_command *c = &file_commands[i];
			if (strcmp(c->file, name) != 0)
				continue;
			const int fd = open_counted(path, O_WRONLY, "write", name, &lost, &wrong);
			if (fd < 0)
				continue;
			const enum outcome o = write_command(fd, c, detail, sizeof detail);
			close(fd);
			if (o == OUTCOME_OK)
				ok++;
			else if (o == OUTCOME_GONE)
				lost++;
			else {
				wrong++;
				bad("write", name, detail);
			}
		}
		usleep(2000);
	}
	printf("write %s %lu ok %lu gone %lu bad\n", name, ok, lost, wrong);
	return 0;
}

static int open_remote(void)
{
	DIR *d = opendir("/dev/input");
	struct dirent *e;
	int found = -1;

	if (!d)
		return -1;
	while (found < 0 && (e = readdir(d))) {
		char path[300], name[64] = "";
		if (strncmp(e->d_name, "event", 5) != 0)
			continue;
		snprintf(path, sizeof path, "/dev/input/%s", e->d_name);
		int fd = open(path, O_RDONLY | O_NONBLOCK);
		if (fd < 0)
			continue;
		if (ioctl(fd, EVIOCGNAME(sizeof name), name) >= 0 && strcmp(name, "Skelvane IrRemocon") == 0)
			found = fd;
		else
			close(fd);
	}
	closedir(d);
	return found;
}

/*
 * A press and its release come in one report, so after every report every
 * key is released. Where evdev dropped events (SYN_DROPPED: the reader fell
 * behind), and on a device just opened, which may have come in the middle
 * of a report, what comes up to the end of the next report is passed over,
 * and every key is released from there on. (The keys' state that EVIOCGKEY
 * reads is that of the latest event, not of the end of that report: with
 * events still queued behind it, it would count their presses twice.)
 */
static int keys(double seconds)
{
	unsigned long events = 0, unpaired = 0, opens = 0, drops = 0;
	int down[KEY_MAX + 1] = { 0 };
	const double end = now() + seconds;
	int fd = -1, partial = 0;

	while (now() < end) {
		if (fd < 0) {
			fd = open_remote();
			if (fd < 0) {
				usleep(5000);
				continue;
			}
			opens++;
			partial = 1;
		}
		struct input_event ev[64];
		ssize_t n = read(fd, ev, sizeof ev);
		if (n < 0) {
			if (errno == EAGAIN) {
				usleep(2000);
				continue;
			}
			close(fd); /* the device went with its port */
			fd = -1;
			continue;
		}
		for (size_t i = 0; i < n / sizeof ev[0]; i++) {
			if (ev[i].type == EV_SYN && ev[i].code == SYN_DROPPED) {
				drops++;
				partial = 1;
				continue;
			}
			if (partial) {
				if (ev[i].type == EV_SYN && ev[i].code == SYN_REPORT) {
					memset(down, 0, sizeof down);
					partial = 0;
				}
				continue;
			}
			if (ev[i].type != EV_KEY || ev[i].code > KEY_MAX)
				continue;
			events++;
			if (ev[i].value == 1 && down[ev[i].code]++)
				unpaired++;
			else if (ev[i].value == 0 && down[ev[i].code]-- != 1)
				unpaired++;
		}
	}
	printf("keys %lu events %lu unpaired %lu opens %lu dropped\n", events, unpaired, opens, drops);
	return 0;
}

static int write_text(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY);
	if (fd < 0)
		return -1;
	ssize_t w = write(fd, text, strlen(text));
	close(fd);
	return w == (ssize_t)strlen(text) ? 0 : -1;
}

static long module_count(void)
{
	char text[32] = "";
	int fd = open("/sys/module/micom/refcnt", O_RDONLY);
	if (fd < 0)
		return -1;
	ssize_t n = read(fd, text, sizeof text - 1);
	close(fd);
	return n > 0 ? strtol(text, NULL, 10) : -1;
}

static volatile sig_atomic_t interrupted;

static void on_interrupt(int sig)
{
	(void)sig;
	interrupted = 1;
}

/*
 * How long a signalled reader may take to end before it counts as hung: as
 * long as a lock code read after the stress. A signal does not take a
 * process past the module's process lock, which it waits for behind every
 * process inside the module; on the debug kernels, with the stress's
 * workers on every CPU, that wait has passed 10 s.
 */
enum { KILL_LIMIT = 30 };

/*
 * One reader of FILE in a child: SIGINT caught, without SA_RESTART. It
 * tells the parent when it has the file open and is about to read, and
 * ends with 0 (a documented text), 1 (the file was gone) or 2 (bad,
 * printed).
 */
static void killed_reader(const char *name, int ready)
{
	struct sigaction sa;
	char path[64], detail[128];

	memset(&sa, 0, sizeof sa);
	sa.sa_handler = on_interrupt;
	sigaction(SIGINT, &sa, NULL);
	snprintf(path, sizeof path, "/proc/driver/%s", name);
	const int fd = open(path, O_RDONLY);
	if (write(ready, "r", 1) != 1)
		_exit(2);
	if (fd < 0) {
		if (gone(errno))
			_exit(1);
		snprintf(detail, sizeof detail, "open: %s", strerror(errno));
		bad("kill", name, detail);
		_exit(2);
	}
	const enum outcome o = read_through(fd, name, detail, sizeof detail);
	if (o == OUTCOME_BAD)
		bad("kill", name, detail);
	_exit(o == OUTCOME_OK || o == OUTCOME_CUT ? 0 : o == OUTCOME_GONE ? 1 : 2);
}

/* A signalled reader still there after this many seconds has its kernel stack taken. */
enum { KILL_SLOW = 10 };

/* The functions of pid's kernel stack, innermost first, "a < b < c"; empty when it has none. */
static void kernel_stack(pid_t pid, char *text, size_t size)
{
	char path[64], line[160];
	size_t len = 0;

	text[0] = '\0';
	snprintf(path, sizeof path, "/proc/%d/stack", (int)pid);
	FILE *f = fopen(path, "r");
	if (!f)
		return;
	while (fgets(line, sizeof line, f) && len + 4 < size) {
		/* "[<0>] micom_sleep+0x86/0xc8 [micom]": the function and its module. */
		char *fn = strchr(line, ']');
		if (!fn)
			continue;
		fn += strspn(fn + 1, " ") + 1;
		char *off = strchr(fn, '+');
		char *mod = strchr(fn, '[');
		if (off)
			*off = '\0';
		int n = snprintf(text + len, size - len, "%s%s%s%.*s", len ? " < " : "", fn, mod ? " " : "",
		                 mod ? (int)strcspn(mod, "\n") : 0, mod ? mod : "");
		if (n < 0)
			break;
		len += (size_t)n < size - len ? (size_t)n : size - len - 1;
	}
	fclose(f);
}

/*
 * Waits up to KILL_LIMIT seconds for pid; 0 when it did not end. One that
 * takes longer than KILL_SLOW seconds is said, with where in the kernel it
 * waited then, as "slow kill FILE: ...".
 */
static int reap(pid_t pid, int *status, const char *name, int sig)
{
	const double start = now(), limit = start + KILL_LIMIT;
	char stack[512] = "";
	int slow = 0;

	while (now() < limit) {
		if (waitpid(pid, status, WNOHANG) == pid) {
			if (slow)
				printf("slow kill %s: a reader sent %s ended after %.0f s; at %d s it waited "
				       "in: %s\n",
				       name, sig == SIGKILL ? "SIGKILL" : "SIGINT", now() - start, KILL_SLOW,
				       stack[0] ? stack : "(no kernel stack)");
			return 1;
		}
		if (!slow && now() - start > KILL_SLOW) {
			slow = 1;
			kernel_stack(pid, stack, sizeof stack);
		}
		usleep(1000);
	}
	return 0;
}

/* Lets pid (0: this process) run on that CPU alone. */
static void pin(pid_t pid, int cpu)
{
	cpu_set_t set;

	CPU_ZERO(&set);
	CPU_SET(cpu, &set);
	sched_setaffinity(pid, sizeof set, &set);
}

/*
 * Readers of FILE, each ended part way through its read: a short random
 * while after it has the file open, SIGKILL or SIGINT in turn. A killed
 * reader must be gone within KILL_LIMIT seconds, and leave the file to the
 * readers after it as any reader leaves it.
 *
 * timed: the signaller reads FILE itself at once after each signal, timed
 * as the timed readers' reads are (while the slave sends nothing), the
 * module otherwise left to the two of them (the other workers hold off,
 * held_off). Its read waits for the turn of the reader just signalled
 * only, so it marks its own wait while an expiry of the signalled reader's
 * wait may still be on its way: one that lands then ends it before its own
 * timer could expire. The signal comes within the first three ticks of the
 * read (12 ms at 250 Hz), around its timer's expiry two ticks after its
 * start.
 */
static int killer(const char *name, double seconds, int timed)
{
	unsigned long killed = 0, caught = 0, finished = 0, lost = 0, wrong = 0;
	unsigned int seed = (unsigned int)getpid();
	const double end = now() + seconds;
	struct timed_counts t = { 0, 0, 0 };
	const int cpus = (int)sysconf(_SC_NPROCESSORS_ONLN);
	char path[64];

	if (timed) {
		struct sigaction sa;

		if (schedstat_open(name) < 0)
			return 1;
		/* A timed read waiting for its turn past KILL_LIMIT ends; the reaper then says why. */
		memset(&sa, 0, sizeof sa);
		sa.sa_handler = on_interrupt;
		sigaction(SIGALRM, &sa, NULL);
		file_path(path, sizeof path, name);
	}
	for (int round = 0; now() < end; round++) {
		if (!timed && held_off())
			continue;
		int ready[2];
		if (pipe(ready) != 0)
			return 1;
		/*
		 * With timed, on CPUs of their own: the signalled reader arms its
		 * timer on one, whose expiry runs there, and is moved to another
		 * before the signal, as the scheduler may wake it elsewhere; the
		 * signaller reads on a third. One woken on the CPU of its expiry
		 * would run only once the expiry has.
		 */
		const int cpu = timed && cpus > 1 ? round % cpus : -1;
		if (cpu >= 0)
			pin(0, (cpu + (cpus > 2 ? 2 : 1)) % cpus);
		const pid_t pid = fork();
		if (pid == 0) {
			close(ready[0]);
			if (cpu >= 0)
				pin(0, cpu);
			killed_reader(name, ready[1]);
		}
		close(ready[1]);
		char c;
		const int started = read(ready[0], &c, 1) == 1;
		close(ready[0]);
		/*
		 * Into its read: a lock code reader waits up to 100 ticks, the others a
		 * few; every other lock code reader is signalled within a few
		 * milliseconds, while the slave's code bytes are still coming.
		 */
		const int keeloq = strcmp(name, "keeloq") == 0;
		const int fd = timed ? open_counted(path, O_RDONLY, "timed", name, &t.lost, &t.wrong) : -1;
		const int most = timed ? 12000 : keeloq && round % 4 < 2 ? 200000 : keeloq ? 5000 : 20000;
		if (started)
			usleep(rand_r(&seed) % most);
		const int sig = round % 2 ? SIGINT : SIGKILL;
		if (cpu >= 0)
			pin(pid, (cpu + 1) % cpus);
		kill(pid, sig);
		if (fd >= 0) {
			alarm(KILL_LIMIT);
			timed_read(fd, name, &t);
			alarm(0);
			close(fd);
		}
		int status;
		if (!reap(pid, &status, name, sig)) {
			char stack[512];
			wrong++;
			kernel_stack(pid, stack, sizeof stack);
			printf("bad kill %s: a reader sent %s did not end within %d s; it waits in: %s\n",
			       name, sig == SIGKILL ? "SIGKILL" : "SIGINT", KILL_LIMIT,
			       stack[0] ? stack : "(no kernel stack)");
			fflush(stdout);
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			continue;
		}
		if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
			killed++;
		else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
			sig == SIGINT ? caught++ : finished++;
		else if (WIFEXITED(status) && WEXITSTATUS(status) == 1)
			lost++;
		else
			wrong++;
		usleep(1000);
	}
	printf("kill %s %lu killed %lu caught %lu finished %lu gone %lu bad\n", name, killed, caught,
	       finished, lost, wrong);
	if (timed)
		printf("timed %s %lu ok %lu gone %lu bad\n", name, t.ok, t.lost, t.wrong);
	return 0;
}

/*
 * The port's files, opened for what they do: read, or written with their
 * first command. Not productname, which stays while the port is unbound
 * and, held, would keep the module from every unload.
 */
static const char *const held_files[] = { "charger", "power", "keeloq", "lbo", "usbhost", "beep", "restart" };
enum { HELD_FILES = sizeof held_files / sizeof held_files[0] };

static const struct file_command *first_command(const char *name)
{
	for (size_t i = 0; i < sizeof file_commands / sizeof file_commands[0]; i++)
		if (strcmp(file_commands[i].file, name) == 0)
			return &file_commands[i];
	return NULL;
}

static int readable(const char *name)
{
	return strcmp(name, "beep") != 0 && strcmp(name, "restart") != 0;
}

/*
 * Rounds of descriptors of every file: opened as soon as the files are there
 * (while they are gone, tried again at once, so that the opens race the bind
 * that makes them), held for a random while across the rebinds and rmmod,
 * then used once each and closed. A file removed meanwhile answers EIO: its
 * removal released every descriptor open on it (procfs calls the release of
 * each), so a held descriptor holds the module only while its file is there,
 * and the module's count says nothing here about the descriptors held.
 */
static int holder(double seconds)
{
	unsigned long rounds = 0, held = 0, lost = 0, wrong = 0;
	unsigned int seed = (unsigned int)getpid();
	const double end = now() + seconds;
	char path[64], detail[128];

	while (now() < end) {
		if (held_off())
			continue;
		int fds[HELD_FILES], n = 0;
		for (int i = 0; i < HELD_FILES; i++) {
			snprintf(path, sizeof path, "/proc/driver/%s", held_files[i]);
			fds[i] = open(path, readable(held_files[i]) ? O_RDONLY : O_WRONLY);
			if (fds[i] >= 0)
				n++;
			else if (!gone(errno)) {
				wrong++;
				snprintf(detail, sizeof detail, "open: %s", strerror(errno));
				bad("hold", held_files[i], detail);
			}
		}
		if (n == 0) {
			usleep(100);
			continue;
		}
		rounds++;
		held += n;
		usleep(50000 + rand_r(&seed) % 400000);
		for (int i = 0; i < HELD_FILES; i++) {
			if (fds[i] < 0)
				continue;
			const enum outcome o =
			        readable(held_files[i])
			                ? read_through(fds[i], held_files[i], detail, sizeof detail)
			                : write_command(fds[i], first_command(held_files[i]), detail,
			                                sizeof detail);
			if (o == OUTCOME_GONE)
				lost++;
			else if (o == OUTCOME_BAD) {
				wrong++;
				bad("hold", held_files[i], detail);
			}
		}
		for (int i = 0; i < HELD_FILES; i++)
			if (fds[i] >= 0)
				close(fds[i]);
		/* As long again with none held, so that rmmod finds its moments too. */
		usleep(50000 + rand_r(&seed) % 400000);
	}
	printf("hold %lu rounds %lu descriptors %lu gone %lu bad\n", rounds, held, lost, wrong);
	return 0;
}

/*
 * One opener, pinned to its CPU, told what to do one byte at a time: 'o'
 * opens the file as soon as it is there, 'r' reads it through, 'c' closes
 * it. Each step done is answered with the opener's number.
 */
static void opener(int number, int cpu, int commands, int done)
{
	char c;
	int fd = -1;

	pin(0, cpu);
	while (read(commands, &c, 1) == 1) {
		if (c == 'o') {
			while ((fd = open("/proc/driver/keeloq", O_RDONLY)) < 0)
				;
		} else if (c == 'r') {
			char b[64];
			while (read(fd, b, sizeof b) > 0)
				;
		} else if (c == 'c') {
			close(fd);
			fd = -1;
		}
		unsigned char me = (unsigned char)number;
		if (write(done, &me, 1) != 1)
			_exit(1);
	}
	_exit(0);
}

/*
 * On the binding process's CPU, at a real-time priority: wakes at random
 * moments and keeps the CPU for a while, so that now and then a bind stops
 * between the moment a file appears and the end of the bind's step.
 */
static void preempter(int cpu)
{
	struct sched_param param = { .sched_priority = 1 };
	unsigned int seed = 1;

	pin(0, cpu);
	sched_setscheduler(0, SCHED_FIFO, &param);
	for (;;) {
		struct timespec pause = { 0, 200000 + rand_r(&seed) % 800000 };
		nanosleep(&pause, NULL);
		const double end = now() + 30e-6;
		while (now() < end)
			;
	}
}

enum { MAX_OPENERS = 16 };

struct openers {
	int count;
	int commands[MAX_OPENERS]; /* to each opener */
	int done;                  /* from all of them */
	pid_t pids[MAX_OPENERS];
};

static void tell(const struct openers *o, int i, char c)
{
	if (write(o->commands[i], &c, 1) != 1)
		exit(1);
}

/* Waits for n answers; order has the openers' numbers as they came. */
static void answers(const struct openers *o, int n, unsigned char *order)
{
	for (int i = 0; i < n; i++)
		if (read(o->done, &order[i], 1) != 1)
			exit(1);
}

enum { OPENRACE_ROUNDS = 3 };

static int openrace(const char *drvctl, double seconds)
{
	struct openers o;
	unsigned char order[MAX_OPENERS + 1];
	const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
	unsigned long wrong = 0;
	char detail[128];
	int done[2];

	/* One opener a CPU, but for the binding CPU 0 where there are others. */
	const int first_cpu = cpus > 1 ? 1 : 0;
	o.count = cpus <= 1 ? 1 : cpus - 1 > MAX_OPENERS ? MAX_OPENERS : (int)cpus - 1;
	if (pipe(done) != 0)
		return 1;
	pin(0, 0);
	const pid_t interrupts = fork();
	if (interrupts == 0)
		preempter(0);
	o.done = done[0];
	for (int i = 0; i < o.count; i++) {
		int p[2];
		if (pipe(p) != 0)
			return 1;
		o.pids[i] = fork();
		if (o.pids[i] == 0) {
			close(p[1]);
			opener(i, first_cpu + i, p[0], done[1]);
		}
		close(p[0]);
		o.commands[i] = p[1];
	}

	usleep(100000);
	const long idle = module_count();
	const double end = now() + seconds;
	int round;
	for (round = 0; !wrong && now() < end; round++) {
		if (write_text(drvctl, "none") != 0 || module_count() < 0) {
			bad("openrace", drvctl, "the port not unbound, or the module not there");
			wrong++;
			break;
		}
		/*
		 * No descriptor is open: the count comes back to where it was, once
		 * the work that removes the file of the last round's read has gone.
		 */
		long before;
		for (int tries = 0; (before = module_count()) != idle && tries < 5000; tries++)
			usleep(1000);
		if (before != idle) {
			snprintf(detail, sizeof detail,
			         "the module's count stays %ld with no descriptor open, not %ld", before,
			         idle);
			bad("openrace", "keeloq", detail);
			wrong++;
			break;
		}
		for (int i = 0; i < o.count; i++)
			tell(&o, i, 'o');
		usleep(2000); /* the openers in their loops */
		if (write_text(drvctl, "ircon") != 0) {
			bad("openrace", drvctl, "bind refused");
			wrong++;
			break;
		}
		answers(&o, o.count, order);
		/* Closed one by one, the latest open first: each close lets go of one reference. */
		int unheld = 0;
		for (int k = o.count - 1; k >= 1; k--) {
			const long open = module_count();
			tell(&o, order[k], 'c');
			answers(&o, 1, order + MAX_OPENERS);
			unheld += module_count() != open - 1;
		}
		unheld += module_count() != before + 1;
		if (unheld) {
			snprintf(detail, sizeof detail,
			         "%d of %d descriptors opened during a bind held no reference", unheld,
			         o.count);
			bad("openrace", "keeloq", detail);
			wrong++;
		}
		/* The earliest open stays, a read waiting on it, and the module may not go. */
		const int first = order[0];
		tell(&o, first, 'r');
		usleep(20000);
		if (syscall(SYS_delete_module, "micom", O_NONBLOCK) == 0) {
			bad("openrace", "keeloq", "rmmod unloaded the module under a waiting read");
			wrong++;
		} else if (errno != EWOULDBLOCK && errno != EBUSY) {
			snprintf(detail, sizeof detail, "rmmod: %s", strerror(errno));
			bad("openrace", "keeloq", detail);
			wrong++;
		}
		write_text(drvctl, "none"); /* which ends the read's wait */
		answers(&o, 1, order);
		tell(&o, first, 'c');
		answers(&o, 1, order);
	}
	kill(interrupts, SIGKILL);
	waitpid(interrupts, NULL, 0);
	for (int i = 0; i < o.count; i++)
		close(o.commands[i]);
	for (int i = 0; i < o.count; i++)
		waitpid(o.pids[i], NULL, 0);
	if (wrong)
		printf("openrace: %lu wrong in %d rounds\n", wrong, round);
	else if (round < OPENRACE_ROUNDS)
		printf("openrace: %d rounds in %.0f s, fewer than %d\n", round, seconds, OPENRACE_ROUNDS);
	else
		printf("openrace: every descriptor held the module, rmmod refused under every waiting "
		       "read\n");
	return 0;
}

int main(int argc, char **argv)
{
	setvbuf(stdout, NULL, _IOLBF, 0);
	uevents_at_start = uevents();
	if ((argc == 4 || argc == 5) && strcmp(argv[1], "read") == 0)
		return reader(argv[2], atof(argv[3]), argc == 5 ? (unsigned int)atoi(argv[4]) : 500);
	if (argc == 4 && strcmp(argv[1], "write") == 0)
		return writer(argv[2], atof(argv[3]));
	if (argc == 3 && strcmp(argv[1], "keys") == 0)
		return keys(atof(argv[2]));
	if ((argc == 4 || (argc == 5 && strcmp(argv[4], "timed") == 0)) && strcmp(argv[1], "kill") == 0)
		return killer(argv[2], atof(argv[3]), argc == 5);
	if (argc == 4 && strcmp(argv[1], "timed") == 0)
		return timed_reader(argv[2], atof(argv[3]));
	if (argc == 3 && strcmp(argv[1], "hold") == 0)
		return holder(atof(argv[2]));
	if (argc == 4 && strcmp(argv[1], "openrace") == 0)
		return openrace(argv[2], atof(argv[3]));
	fprintf(stderr,
	        "usage: stress read FILE SECONDS [PAUSE] | stress write FILE SECONDS | stress kill "
	        "FILE SECONDS [timed] | stress keys|hold SECONDS | stress timed FILE SECONDS | stress "
	        "openrace DRVCTL SECONDS\n");
	return 2;
}
