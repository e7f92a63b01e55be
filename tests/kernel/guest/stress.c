/*
 * stress read FILE SECONDS | stress write FILE SECONDS | stress keys SECONDS
 * stress openrace DRVCTL SECONDS
 *
 * One worker of the stress scenario. It runs for SECONDS and prints one
 * line of counts:
 *   read:  reads of FILE that returned one of its documented texts, reads
 *          of a file that was gone (unbound: ENOENT, EIO), and any other
 *          result, each bad one also printed as "bad read FILE: ...";
 *   write: writes of a valid command that were taken as documented, gone,
 *          and bad ones;
 *   keys:  key events of the remote's input device, reopened each time the
 *          port is bound again, and presses without their release.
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

static int gone(int err)
{
	return err == ENOENT || err == EIO;
}

static void bad(const char *what, const char *name, const char *detail)
{
	printf("bad %s %s: %s\n", what, name, detail);
	fflush(stdout);
}

static int reader(const char *name, double seconds)
{
	char path[64], text[4096], detail[128];
	unsigned long ok = 0, lost = 0, wrong = 0;
	const double end = now() + seconds;

	snprintf(path, sizeof path, "/proc/driver/%s", name);
	while (now() < end) {
		int fd = open(path, O_RDONLY);
		if (fd < 0) {
			if (gone(errno)) {
				lost++;
				usleep(1000);
				continue;
			}
			wrong++;
			snprintf(detail, sizeof detail, "open: %s", strerror(errno));
			bad("read", name, detail);
			continue;
		}
		size_t n = 0;
		ssize_t r;
		while ((r = read(fd, text + n, sizeof text - 1 - n)) > 0)
			n += r;
		int err = errno;
		close(fd);
		text[n] = '\0';
		/* A breath between reads, so that the rebinds get the CPUs too. */
		usleep(500);
		if (r < 0 && gone(err))
			lost++;
		else if (r == 0 && text_ok(name, text, n))
			ok++;
		else {
			wrong++;
			if (r < 0)
				snprintf(detail, sizeof detail, "read: %s", strerror(err));
			else
				snprintf(detail, sizeof detail, "%zu bytes \"%.60s\"", n, text);
			bad("read", name, detail);
		}
	}
	printf("read %s %lu ok %lu gone %lu bad\n", name, ok, lost, wrong);
	return 0;
}

static int writer(const char *name, double seconds)
{
	char path[64], detail[96];
	unsigned long ok = 0, lost = 0, wrong = 0;
	const double end = now() + seconds;

	snprintf(path, sizeof path, "/proc/driver/%s", name);
	while (now() < end) {
		for (size_t i = 0; i < sizeof file_commands / sizeof file_commands[0]; i++) {
			const struct file_command *c = &file_commands[i];
			if (strcmp(c->file, name) != 0)
				continue;
			int fd = open(path, O_WRONLY);
			if (fd < 0) {
				if (gone(errno))
					lost++;
				else {
					wrong++;
					snprintf(detail, sizeof detail, "open: %s", strerror(errno));
					bad("write", name, detail);
				}
				usleep(1000);
				continue;
			}
			ssize_t w = write(fd, c->text, strlen(c->text));
			int err = errno;
			close(fd);
			if (w == c->taken)
				ok++;
			else if (w < 0 && gone(err))
				lost++;
			else {
				wrong++;
				snprintf(detail, sizeof detail, "\"%s\" took %zd (%s)", c->text, w,
				         w < 0 ? strerror(err) : "");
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
 * A press and its release come in one report. Where evdev dropped events
 * (SYN_DROPPED: the reader fell behind) the keys' state is read anew at the
 * next report, and a device that went with its port is a new one when it
 * comes back: its keys start released.
 */
static int keys(double seconds)
{
	unsigned long events = 0, unpaired = 0, opens = 0, drops = 0;
	int down[KEY_MAX + 1] = { 0 };
	const double end = now() + seconds;
	int fd = -1, dropped = 0;

	while (now() < end) {
		if (fd < 0) {
			fd = open_remote();
			if (fd < 0) {
				usleep(5000);
				continue;
			}
			opens++;
			memset(down, 0, sizeof down);
			dropped = 0;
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
				dropped = 1;
				continue;
			}
			if (dropped) {
				if (ev[i].type == EV_SYN && ev[i].code == SYN_REPORT) {
					unsigned char state[KEY_MAX / 8 + 1] = { 0 };
					ioctl(fd, EVIOCGKEY(sizeof state), state);
					for (int k = 0; k <= KEY_MAX; k++)
						down[k] = (state[k / 8] >> (k % 8)) & 1;
					dropped = 0;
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

/*
 * One opener, pinned to its CPU, told what to do one byte at a time: 'o'
 * opens the file as soon as it is there, 'r' reads it through, 'c' closes
 * it. Each step done is answered with the opener's number.
 */
static void pin(int cpu)
{
	cpu_set_t cpus;

	CPU_ZERO(&cpus);
	CPU_SET(cpu, &cpus);
	sched_setaffinity(0, sizeof cpus, &cpus);
}

static void opener(int number, int cpu, int commands, int done)
{
	char c;
	int fd = -1;

	pin(cpu);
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

	pin(cpu);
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
	pin(0);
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
	if (argc == 4 && strcmp(argv[1], "read") == 0)
		return reader(argv[2], atof(argv[3]));
	if (argc == 4 && strcmp(argv[1], "write") == 0)
		return writer(argv[2], atof(argv[3]));
	if (argc == 3 && strcmp(argv[1], "keys") == 0)
		return keys(atof(argv[2]));
	if (argc == 4 && strcmp(argv[1], "openrace") == 0)
		return openrace(argv[2], atof(argv[3]));
	fprintf(stderr, "usage: stress read|write FILE SECONDS | stress keys SECONDS | stress "
	                "openrace DRVCTL SECONDS\n");
	return 2;
}
