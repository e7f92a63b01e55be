/*
 * The stress of the 2.6.11 guest, as the shell guest's (guest/stress and
 * guest/stress.c) on a kernel that none of its tools start on: for a bounded
 * time two readers of every readable file, a writer of every writable one,
 * a reader of the remote's key events, the port unbound and bound again
 * through the serio core's drvctl and by detaching and attaching the line
 * discipline, once a round unloaded while unbound and loaded again, and
 * rmmod and insmod tried while files are open; the slave,
 * driven by the host while "@@stress-start" lasts, sends key bursts and
 * reports of its own and falls silent half of the time. Each worker is a
 * process that prints one line of counts, the same lines as the shell
 * guest's workers, between "@@stress" and "@@stress-end"; tests/kernel/run
 * checks them, the slave's counts and the kernel's log.
 *
 * Part of scenarios.c's one translation unit (nolibc is a header of static
 * functions that brings its own _start): it uses the console, the slave
 * and the ttyS1 holder defined there. The documented texts are those of
 * guest/texts.h, which the shell guest's workers check against too.
 *
 * What 2.6.11 does otherwise: serport ends the port's read when the bound
 * driver closes it, so a drvctl "none" takes the port away, and the holder
 * of ttyS1 registers a new one, which the serio core binds to micom again;
 * the rebind through drvctl is that "none", and an "ircon" where the new
 * port came unbound. Its evdev has no SYN_DROPPED: a reader that falls 64
 * events behind loses them unsaid, so the key reader waits in select() at
 * a better priority rather than polling. Its procfs revokes the files still
 * open on an entry it removes: a read or write on them fails with EINVAL.
 * There is no failslab.
 */
#include "texts.h"

#ifndef SIGKILL
#define SIGKILL 9
#endif
#ifndef WNOHANG
#define WNOHANG 1
#endif

static const char *const stress_readable[] = {
	"charger", "power", "keeloq", "lbo", "usbhost", "productname"
};
static const char *const stress_writable[] = { "beep", "restart", "power",      "charger",
	                                       "lbo",  "usbhost", "productname" };

/*
 * A file that was gone: ENOENT at the open, EIO on a descriptor opened
 * before, and EINVAL once 2.6.11's procfs has revoked that descriptor.
 */
static int gone(int err)
{
	return err == ENOENT || err == EIO || err == EINVAL;
}

/*
 * The rebinds' count of bind changes, in a page that every worker shares:
 * odd while the port is unbound (or the line discipline away), even once
 * micom is bound again. A reader that sees it change, or odd, during a read
 * knows that the line lost what it brought meanwhile.
 */
static volatile unsigned long *bind_changes;
/* Why there is no such page, if there is none. */
static int shared_error;

static void bind_change(int bound)
{
	if (bind_changes && (*bind_changes & 1) == (unsigned long)bound)
		(*bind_changes)++;
}

/* A record of bytes as a bad result shows it: 20 at most, each in hex. */
static const char *hex_bytes(char *shown, const char *text, int n)
{
	static const char digits[] = "0123456789ABCDEF";
	int i;

	if (n > 20)
		n = 20;
	for (i = 0; i < n; i++) {
		shown[3 * i] = digits[(unsigned char)text[i] >> 4];
		shown[3 * i + 1] = digits[text[i] & 0xF];
		shown[3 * i + 2] = ' ';
	}
	shown[n ? 3 * n - 1 : 0] = 0;
	return shown;
}

/* A text as a bad result shows it: 60 bytes at most, bytes outside ASCII's printable ones as '.'. */
static void bad(const char *what, const char *name, const char *detail, const char *text, int n)
{
	char shown[64];
	int i;

	if (strcmp(name, "keeloq") == 0) {
		printf("bad %s %s: %s %s\n", what, name, detail, hex_bytes(shown, text, n));
		return;
	}
	if (n > 60)
		n = 60;
	for (i = 0; i < n; i++)
		shown[i] = text[i] >= 0x20 && text[i] < 0x7f ? text[i] : '.';
	shown[i] = 0;
	printf("bad %s %s: %s \"%s\"\n", what, name, detail, shown);
}

static void stress_reader(const char *name, long seconds)
{
	static char text[4096];
	char path[64] = "/proc/driver/";
	unsigned long ok = 0, lost = 0, wrong = 0, cut = 0;
	const long end = micros() + seconds * 1000000L;
	const int keeloq = strcmp(name, "keeloq") == 0;

	strcpy(path + strlen(path), name);
	while (micros() < end) {
		const unsigned long changes = bind_changes ? *bind_changes : 0;
		int fd = open(path, O_RDONLY, 0), n = 0, r, err;

		if (fd < 0) {
			if (gone(errno))
				lost++;
			else {
				wrong++;
				bad("read", name, "open:", error_text(errno), strlen(error_text(errno)));
			}
			sleep_us(1000);
			continue;
		}
		while ((r = read(fd, text + n, sizeof(text) - 1 - n)) > 0)
			n += r;
		err = errno;
		close(fd);
		text[n] = 0;
		/* A breath between reads, so that the rebinds get the processor too. */
		sleep_us(500);
		if (r < 0 && gone(err))
			lost++;
		else if (r == 0 && text_ok(name, text, n))
			ok++;
		else if (r == 0 && keeloq && bind_changes && keeloq_cut_ok((const unsigned char *)text, n) &&
		         (text[0] == 0 ? changes != *bind_changes || (changes & 1) : *bind_changes != 0)) {
			/*
			 * A capture that a bind change cut, completed after the gap;
			 * or status FF with the code bytes that such a capture left,
			 * any reader's since the first bind change.
			 */
			ok++;
			cut++;
		} else {
			wrong++;
			if (r < 0)
				bad("read", name, "read:", error_text(err), strlen(error_text(err)));
			else if (keeloq && bind_changes) {
				char shown[64];

				/* With the bind changes that it saw, for a record that a gap may have cut. */
				printf("bad read keeloq: bytes %s (bind changes %lu at its open, %lu after "
				       "it)\n",
				       hex_bytes(shown, text, n), changes, *bind_changes);
			} else
				bad("read", name, "bytes", text, n);
		}
	}
	if (keeloq)
		printf("read %s %lu ok %lu gone %lu bad %lu cut\n", name, ok, lost, wrong, cut);
	else
		printf("read %s %lu ok %lu gone %lu bad\n", name, ok, lost, wrong);
}

static void stress_writer(const char *name, long seconds)
{
	char path[64] = "/proc/driver/";
	unsigned long ok = 0, lost = 0, wrong = 0;
	const long end = micros() + seconds * 1000000L;
	unsigned int i;

	strcpy(path + strlen(path), name);
	while (micros() < end) {
		for (i = 0; i < sizeof(file_commands) / sizeof(file_commands[0]); i++) {
			const struct file_command *c = &file_commands[i];
			int fd, err;
			long w;

			if (strcmp(c->file, name) != 0)
				continue;
			fd = open(path, O_WRONLY, 0);
			if (fd < 0) {
				if (gone(errno))
					lost++;
				else {
					wrong++;
					bad("write", name, "open:", error_text(errno),
					    strlen(error_text(errno)));
				}
				sleep_us(1000);
				continue;
			}
			w = write(fd, c->text, strlen(c->text));
			err = errno;
			close(fd);
			if (w == c->taken)
				ok++;
			else if (w < 0 && gone(err))
				lost++;
			else {
				wrong++;
				bad("write", name, w < 0 ? error_text(err) : "took another count of", c->text,
				    strlen(c->text));
			}
		}
		sleep_us(2000);
	}
	printf("write %s %lu ok %lu gone %lu bad\n", name, ok, lost, wrong);
}

/* evdev of 2.6.11 on MIPS o32: its ioctls and its event of 16 bytes. */
#define EVIOCGNAME_(len) (0x40000000U | ((len) << 16) | ('E' << 8) | 0x06)
#define EVIOCGKEY_(len)  (0x40000000U | ((len) << 16) | ('E' << 8) | 0x18)
#define EV_SYN_          0
#define EV_KEY_          1
#define SYN_REPORT_      0
#define KEY_MAX_         0x1ff
#define EVENT_NODES      8

struct event {
	long seconds, microseconds;
	unsigned short type, code;
	int value;
};

/*
 * The remote's event device (the initramfs holds /dev/input/event0 to 7),
 * found by its name and opened without blocking; its path in path, where
 * one is given.
 */
static int open_remote_node(char *path)
{
	int i;

	for (i = 0; i < EVENT_NODES; i++) {
		char node[32] = "/dev/input/event", name[64] = "";
		int fd;

		node[16] = '0' + i;
		node[17] = 0;
		fd = open(node, O_RDONLY | O_NONBLOCK, 0);
		if (fd < 0)
			continue;
		if (ioctl(fd, EVIOCGNAME_(sizeof(name)), name) >= 0 &&
		    strcmp(name, "Skelvane IrRemocon") == 0) {
			if (path)
				strcpy(path, node);
			return fd;
		}
		close(fd);
	}
	return -1;
}

static int open_remote(void)
{
	return open_remote_node(NULL);
}

/*
 * A press and its release come in one report. A device that went with its
 * port is a new one when it comes back: its keys start released.
 */
static void stress_keys(long seconds)
{
	static char down[KEY_MAX_ + 1];
	unsigned long events = 0, unpaired = 0, opens = 0;
	const long end = micros() + seconds * 1000000L;
	int fd = -1;

	/* Before the readers and writers, so that evdev's 64 events do not wrap unseen. */
	my_syscall3(__NR_setpriority, 0 /* PRIO_PROCESS */, 0, -10);
	while (micros() < end) {
		struct event ev[64];
		long n;
		int i;

		if (fd < 0) {
			fd = open_remote();
			if (fd < 0) {
				sleep_us(5000);
				continue;
			}
			opens++;
			memset(down, 0, sizeof(down));
		}
		if (wait_readable(fd, 10000) <= 0)
			continue;
		n = read(fd, ev, sizeof(ev));
		if (n < 0) {
			if (errno == EAGAIN)
				continue;
			close(fd); /* the device went with its port */
			fd = -1;
			continue;
		}
		for (i = 0; i < n / (long)sizeof(ev[0]); i++) {
			if (ev[i].type != EV_KEY_ || ev[i].code > KEY_MAX_)
				continue;
			events++;
			if (ev[i].value == 1 && down[ev[i].code]++)
				unpaired++;
			else if (ev[i].value == 0 && down[ev[i].code]-- != 1)
				unpaired++;
		}
	}
	printf("keys %lu events %lu unpaired %lu opens 0 dropped\n", events, unpaired, opens);
}

static int write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY, 0);
	long w;

	if (fd < 0)
		return -1;
	w = write(fd, text, strlen(text));
	close(fd);
	return w == (long)strlen(text) ? 0 : -1;
}

static int drvctl(const char *port, const char *word)
{
	char path[300];

	strcpy(path, port);
	strcpy(path + strlen(path), "/drvctl");
	return write_file(path, word);
}

/* Waits, 30 s at most, until the port is there (or gone), with its directory in room. */
static int wait_port(int present, char *room, int size)
{
	int i;

	for (i = 0; i < 3000; i++) {
		if (serio_port(room, size) == present)
			return 1;
		sleep_us(10000);
	}
	return 0;
}

/* Whether ttyS1 has serport's line discipline. */
static int line_in_serport(void)
{
	int fd = open("/dev/ttyS1", O_RDWR | O_NOCTTY | O_NONBLOCK, 0), ldisc = 0;

	if (fd < 0)
		return 0;
	if (ioctl(fd, 0x7400 /* TIOCGETD, MIPS */, &ldisc) != 0)
		ldisc = 0;
	close(fd);
	return ldisc == 2 /* N_MOUSE */;
}

/*
 * Stops the process that holds ttyS1 (attach() keeps its number in
 * /run/attach.pid) as a user would: the port goes. Returns how it ended,
 * where it was this process's own (0 otherwise).
 */
static int detach(void)
{
	char text[24] = "", port[256];
	int fd = open("/run/attach.pid", O_RDONLY, 0), n = 0, status = 0;

	if (fd >= 0) {
		n = read(fd, text, sizeof(text) - 1);
		close(fd);
	}
	text[n > 0 ? n : 0] = 0;
	if (atol(text) > 0) {
		kill(atol(text), 15 /* SIGTERM */);
		/* Only its parent can wait for it: the others leave it to init. */
		if (waitpid(atol(text), &status, 0) != atol(text))
			status = 0;
	}
	wait_port(0, port, sizeof(port));
	/*
	 * The port goes before the holder has put the line back: a holder
	 * started meanwhile would find the line still in serport, busy.
	 */
	for (n = 0; n < 500 && line_in_serport(); n++)
		sleep_us(10000);
	return (status >> 8) & 0xff;
}

static void stress_rebinds(long seconds)
{
	unsigned long through_drvctl = 0, ldisc = 0, unloaded = 0, kept = 0;
	const long end = micros() + seconds * 1000000L;
	char port[256];

	while (micros() < end) {
		int i;

		if (!wait_port(1, port, sizeof(port))) {
			bind_change(0);
			detach();
			attach();
			continue;
		}
		/* Unbound and bound again in quick turns, while readers wait. */
		for (i = 0; i < 5 && micros() < end; i++) {
			bind_change(0);
			if (serio_port(port, sizeof(port)))
				drvctl(port, "none");
			/*
			 * Once a round, unloaded while unbound, once the last reader
			 * of its files has left, and loaded again: its init binds the
			 * port that the holder registers anew.
			 */
			if (i == 2) {
				int t;

				for (t = 0; t < 10 && unload_module("micom") != 0; t++)
					sleep_us(20000);
				if (t < 10) {
					load_module("/lib/modules/micom.ko");
					unloaded++;
				} else {
					kept++;
				}
			}
			/* The holder's new port, bound at its registration or here. */
			if (wait_port(1, port, sizeof(port)) && !exists("/proc/driver/charger"))
				drvctl(port, "ircon");
			if (exists("/proc/driver/charger"))
				bind_change(1);
			through_drvctl++;
			sleep_us(100000);
		}
		bind_change(0);
		detach();
		attach();
		ldisc++;
	}
	printf("rebinds %lu drvctl %lu ldisc\n", through_drvctl, ldisc);
	printf("unloads %lu unbound %lu refused\n", unloaded, kept);
}

static int micom_loaded(void)
{
	static struct text modules;

	modules.length = 0;
	cmd_cat(2, (char *[]) { "cat", "/proc/modules", NULL }, NULL, &modules, &modules);
	put(&modules, "", 1);
	return strncmp(modules.data, "micom ", 6) == 0 || find(modules.data, "\nmicom ") != NULL;
}

static void stress_modules(long seconds)
{
	unsigned long refused = 0, reloaded = 0;
	const long end = micros() + seconds * 1000000L;

	while (micros() < end) {
		if (unload_module("micom") == 0) {
			if (load_module("/lib/modules/micom.ko") == 0)
				reloaded++;
		} else {
			refused++;
		}
		sleep_us(700000);
	}
	printf("modules %lu refused %lu reloaded\n", refused, reloaded);
}

#define WORKERS 32

static struct worker {
	char name[32];
	pid_t pid;
} workers[WORKERS];
static int worker_count;

/* A worker, its counts in /run/stress/NAME. */
static void start_worker(const char *kind, const char *file, int n, void (*run_file)(const char *, long),
                         void (*run_all)(long), long seconds)
{
	struct worker *w = &workers[worker_count++];
	char path[64] = "/run/stress/";

	strcpy(w->name, kind);
	if (file) {
		strcpy(w->name + strlen(w->name), "-");
		strcpy(w->name + strlen(w->name), file);
	}
	if (n) {
		strcpy(w->name + strlen(w->name), "-");
		w->name[strlen(w->name) + 1] = 0;
		w->name[strlen(w->name)] = '0' + n;
	}
	strcpy(path + strlen(path), w->name);
	w->pid = fork();
	if (w->pid == 0) {
		int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);

		dup2(fd, 1);
		close(fd);
		if (run_file)
			run_file(file, seconds);
		else
			run_all(seconds);
		exit(0);
	}
}

/*
 * A file held open across an unbind: the unbind revokes it, but its dentry
 * stays in the cache while it is open, an open of its name finds that
 * dentry, and its inode still has the glue's file operations. The module
 * may not go until the file is closed; an open of the name meanwhile ends
 * with ENOENT (the dentry shadows the file that the next bind made).
 */
static void held_across_unbind(char *port, int size)
{
	const int held = open("/proc/driver/lbo", O_RDONLY, 0);
	int status = 0;
	pid_t opener;
	long r;

	if (held < 0) {
		console("bad hold lbo: not open after the stress\n");
		return;
	}
	if (serio_port(port, size))
		drvctl(port, "none");
	wait_exists("/proc/driver/charger", 1);
	r = unload_module("micom");
	if (r == 0)
		console("bad hold lbo: rmmod unloaded the module while a file of it was held open across an "
		        "unbind\n");
	/* In a process of its own, which an oops would end. */
	opener = fork();
	if (opener == 0) {
		const int again = open("/proc/driver/lbo", O_RDONLY, 0);
		exit(again >= 0 || errno == ENOENT ? 0 : 1);
	}
	if (opener > 0 && (waitpid(opener, &status, 0) != opener || !WIFEXITED(status)))
		console("bad hold lbo: an open of its name did not end, while a file of it was held open "
		        "across an unbind\n");
	close(held);
	if (!micom_loaded())
		load_module("/lib/modules/micom.ko");
	if (!wait_port(1, port, size))
		attach();
	wait_exists("/proc/driver/charger", 1);
}

/* A last lock code read, which no waiting may hold for 30 s. */
static int last_read_ends(void)
{
	pid_t pid = fork();
	int i, status;

	if (pid == 0) {
		static struct text discard;

		cmd_cat(2, (char *[]) { "cat", "/proc/driver/keeloq", NULL }, NULL, &discard, &discard);
		exit(0);
	}
	for (i = 0; i < 300; i++) {
		if (waitpid(pid, &status, WNOHANG) == pid)
			return 1;
		sleep_ms(100);
	}
	kill(pid, SIGKILL);
	waitpid(pid, &status, 0);
	return 0;
}

static void stress_run(long seconds)
{
	static char text[4096];
	const long limit = micros() + (seconds + 60) * 1000000L;
	unsigned int f;
	int i, running, status;
	char port[256];

	fresh_micom();
	slave("slave lockcode 11 22 33 44 55 66 77 88 99", 1);
	mkdir("/run/stress", 0755);
	console("@@stress-start ");
	number(text, seconds);
	console(text);
	console("\n");
	worker_count = 0;
	bind_changes = mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
	shared_error = bind_changes == MAP_FAILED ? errno : 0;
	if (bind_changes == MAP_FAILED)
		bind_changes = NULL;
	for (f = 0; f < sizeof(stress_readable) / sizeof(stress_readable[0]); f++)
		for (i = 1; i <= 2; i++)
			start_worker("read", stress_readable[f], i, stress_reader, NULL, seconds);
	for (f = 0; f < sizeof(stress_writable) / sizeof(stress_writable[0]); f++)
		start_worker("write", stress_writable[f], 0, stress_writer, NULL, seconds);
	start_worker("keys", NULL, 0, NULL, stress_keys, seconds);
	start_worker("rebinds", NULL, 0, NULL, stress_rebinds, seconds);
	start_worker("modules", NULL, 0, NULL, stress_modules, seconds);
	/* A worker still running a minute after the end hangs: it is killed, and says nothing. */
	do {
		running = 0;
		for (i = 0; i < worker_count; i++) {
			if (!workers[i].pid)
				continue;
			if (waitpid(workers[i].pid, &status, WNOHANG) == workers[i].pid)
				workers[i].pid = 0;
			else if (micros() > limit) {
				kill(workers[i].pid, SIGKILL);
				waitpid(workers[i].pid, &status, 0);
				workers[i].pid = 0;
			} else
				running++;
		}
		if (running)
			sleep_ms(100);
	} while (running);
	/* The holders of ttyS1 that the rebinds started and left. */
	while (waitpid(-1, &status, WNOHANG) > 0)
		;

	console("@@stress\n");
	if (shared_error) {
		/* Without the count no lock code record can be taken as cut by a bind change. */
		console("bad read keeloq: no page shared with the workers for the count of bind changes: ");
		console(error_text(shared_error));
		console("\n");
	}
	for (i = 0; i < worker_count; i++) {
		char path[64] = "/run/stress/", kind[40];
		int fd, n = 0, r;

		strcpy(path + strlen(path), workers[i].name);
		fd = open(path, O_RDONLY, 0);
		if (fd >= 0) {
			while ((r = read(fd, text + n, sizeof(text) - 1 - n)) > 0)
				n += r;
			close(fd);
		}
		text[n] = 0;
		/* Its line of counts, at a line's start: the worker ended of itself. */
		strcpy(kind, "\n");
		strcpy(kind + 1, workers[i].name);
		if (strchr(kind, '-'))
			*strchr(kind, '-') = 0;
		strcpy(kind + strlen(kind), " ");
		if (strncmp(text, kind + 1, strlen(kind + 1)) != 0 && !find(text, kind)) {
			console("bad hung ");
			console(workers[i].name);
			console("\n");
		}
		write(1, text, n);
	}
	/*
	 * No file is open now: the module must go (once the work that removes
	 * the files of the last unbind has run), however its files were left.
	 */
	if (micom_loaded()) {
		long r = -1;

		for (i = 0; i < 50 && (r = unload_module("micom")) != 0; i++)
			sleep_ms(100);
		if (r != 0) {
			console("bad hung the module: rmmod refused with every file closed: ");
			console(error_text(-r));
			console("\n");
		}
	}
	/* Loaded and bound again, for what follows. */
	if (!micom_loaded())
		load_module("/lib/modules/micom.ko");
	if (!wait_port(1, port, sizeof(port)))
		attach();
	wait_exists("/proc/driver/charger", 1);
	held_across_unbind(port, sizeof(port));
	/* What the slave got, once a last query has been answered: no read may hang now. */
	if (!last_read_ends())
		console("bad hung a lock code read after the stress\n");
	scenario.length = 0;
	slave("slave counts", 0);
	write(1, scenario.data, scenario.length);
	scenario.length = 0;
	console("@@stress-end\n");
}
