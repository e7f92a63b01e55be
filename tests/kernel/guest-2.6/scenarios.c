/*
 * /init of the Linux 2.6.11 guest. Nothing of Debian's userland runs on
 * 2.6.11 (glibc's static programs refuse kernels older than 3.2), so this
 * one program does what the shell guest's init and library do: it sets the
 * system up, has micom-attach attach ttyS1 (the line to the slave) as
 * serport's RS-232 port of protocol 0x30, and runs the scenarios' steps
 * from /test/steps, which tests/kernel/run translates from the scenarios
 * of the shell guest.
 * A step is one line:
 *   @@scenario NAME      prints the line: a scenario begins
 *   fresh                the module loaded afresh, bound, the slave as it starts
 *   echo TEXT            prints TEXT
 *   slave COMMAND        a command for the slave model on the host (see tests/kernel/run)
 *   barrier              an answered lock code query
 *   wire                 the frames that reached the slave since the last wire
 *   quiet FILE           reads FILE, shows nothing
 *   insmod FILE, rmmod NAME
 *   run COMMAND          prints "$ COMMAND" and what it printed, as the shell guest's run
 *   write FILE|FORMAT    printf FORMAT > FILE
 *   timed PREMISE FILE [SIZE] [hex]
 *                        a read whose text rests on what the slave did, shown as
 *                        the shell guest's timed_read shows it, its premise
 *                        checked from the tick counter and the slave's own log
 * After the scenarios, a line "@@stress SECONDS" runs the stress (stress.c).
 * A scenario whose text first differs from /test/expected/NAME after a step
 * whose premise did not hold runs again, up to 4 times, as in the shell
 * guest; the premises that did not hold are reported after its text
 * ("@@premise-retry RUN ...", "@@premise-unmet ..."). The tick counter is
 * jiffies, the timestamp of /proc/schedstat: 2.6.11 runs the MIPS boards at
 * HZ 1000, and /proc/stat counts in USER_HZ (100), a tenth of the ticks.
 * A command is a pipeline of cat, dd, hexdump -C, printf, writeonce, rmmod,
 * grep, cut, sed, input-kbd, echo, stty -g and cmp, with their options that
 * the scenarios use, built in, and of micom-attach, the board's own.
 * debugfs has no mount point in 2.6.11's sysfs: /sys/kernel/debug/ is /debug/.
 */
#include "linux-2.6.11.h"
/* Before nolibc.h, whose mmap it gives the call to. */
#include "syscall6.h"

#include "nolibc.h"

#define TCGETS_            0x540d
#define TCSETS_            0x540e
#define TIOCGSERIAL_       0x5484
#define TIOCSSERIAL_       0x5485
#define ASYNC_LOW_LATENCY_ 0x2000

/* struct serial_struct of 2.6.11 */
struct kernel_serial {
	int type, line;
	unsigned int port;
	int irq, flags, xmit_fifo_size, custom_divisor, baud_base;
	unsigned short close_delay;
	char io_type, reserved_char[1];
	int hub6;
	unsigned short closing_wait, closing_wait2;
	unsigned char *iomem_base;
	unsigned short iomem_reg_shift;
	unsigned int port_high;
	unsigned long iomap_base;
};

/* struct termios of MIPS */
struct kernel_termios {
	unsigned int c_iflag, c_oflag, c_cflag, c_lflag;
	unsigned char c_line;
	unsigned char c_cc[23];
};

static const char *error_text(int e)
{
	switch (e) {
	case ENOENT:
		return "No such file or directory";
	case EIO:
		return "Input/output error";
	case EFAULT:
		return "Bad address";
	case EINVAL:
		return "Invalid argument";
	case EAGAIN:
		return "Resource temporarily unavailable";
	case EBUSY:
		return "Device or resource busy";
	case EPERM:
		return "Operation not permitted";
	case ENOMEM:
		return "Cannot allocate memory";
	case ENODEV:
		return "No such device";
	case ENOSYS:
		return "Function not implemented";
	}
	return "Unknown error";
}

/* ----- Output buffers: what a command prints ----- */
struct text {
	char data[32768];
	int length;
};

static void put(struct text *t, const char *s, int n)
{
	if (n > (int)sizeof(t->data) - t->length)
		n = sizeof(t->data) - t->length;
	memcpy(t->data + t->length, s, n);
	t->length += n;
}

static void puts_(struct text *t, const char *s)
{
	put(t, s, strlen(s));
}

static void put_number(struct text *t, long n)
{
	char digits[24];
	int i = sizeof(digits);
	int negative = n < 0;
	unsigned long u = negative ? -(unsigned long)n : (unsigned long)n;

	do {
		digits[--i] = '0' + u % 10;
		u /= 10;
	} while (u);
	if (negative)
		digits[--i] = '-';
	put(t, digits + i, sizeof(digits) - i);
}

/* What the scenario prints goes to its text; the requests to the host go to the console. */
static struct text scenario;

static void out_n(const char *s, int n)
{
	put(&scenario, s, n);
}

static void out(const char *s)
{
	out_n(s, strlen(s));
}

static void console(const char *s)
{
	write(1, s, strlen(s));
}

/* ----- Files ----- */
static const char *guest_path(const char *path, char *room, int size)
{
	static const char debug[] = "/sys/kernel/debug/";

	if (strncmp(path, debug, sizeof(debug) - 1) != 0)
		return path;
	strncpy(room, "/debug/", size);
	strncpy(room + 7, path + sizeof(debug) - 1, size - 8);
	room[size - 1] = 0;
	return room;
}

static int open_path(const char *path, int flags)
{
	char room[256];

	return open(guest_path(path, room, sizeof(room)), flags, 0);
}

static int exists(const char *path)
{
	int fd = open_path(path, O_RDONLY);

	if (fd < 0)
		return 0;
	close(fd);
	return 1;
}

/*
 * The timeout of select() in static storage: nolibc passes a system call's
 * fifth argument on the stack, below a stack pointer that it moves first,
 * so a timeout on the stack whose address gcc keeps in sp itself (nolibc's
 * own usleep() does so) reaches the kernel as another address.
 */
static int wait_readable(int fd, long us)
{
	static struct timeval tv;
	fd_set readable;

	tv.tv_sec = us / 1000000;
	tv.tv_usec = us % 1000000;
	FD_ZERO(&readable);
	if (fd >= 0)
		FD_SET(fd, &readable);
	return select(fd + 1, fd >= 0 ? &readable : NULL, NULL, NULL, &tv);
}

static void sleep_us(long us)
{
	wait_readable(-1, us);
}

static void sleep_ms(int ms)
{
	sleep_us(ms * 1000L);
}

/* 30 s at most, as the shell guest's wait_until. */
static int wait_exists(const char *path, int present)
{
	int i;

	for (i = 0; i < 300; i++) {
		if (exists(path) == present)
			return 1;
		sleep_ms(100);
	}
	out("gave up waiting for: ");
	out(path);
	out("\n");
	return 0;
}

static long load_module(const char *path)
{
	static char image[1 << 20];
	int fd = open(path, O_RDONLY, 0);
	int length = 0, n;

	if (fd < 0)
		return -ENOENT;
	while ((n = read(fd, image + length, sizeof(image) - length)) > 0)
		length += n;
	close(fd);
	return my_syscall3(__NR_init_module, image, length, "");
}

static long unload_module(const char *name)
{
	return my_syscall2(__NR_delete_module, name, O_NONBLOCK);
}

/* ----- The built-in commands: argv, standard input; print into out and err ----- */
typedef int (*command_fn)(int argc, char **argv, const struct text *in, struct text *o, struct text *err);

static int cmd_cat(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static char block[4096];
	int status = 0, i, fd, n;

	for (i = 1; i < argc; i++) {
		fd = open_path(argv[i], O_RDONLY);
		if (fd < 0) {
			puts_(err, "cat: can't open '");
			puts_(err, argv[i]);
			puts_(err, "': ");
			puts_(err, error_text(errno));
			puts_(err, "\n");
			status = 1;
			continue;
		}
		while ((n = read(fd, block, sizeof(block))) > 0)
			put(o, block, n);
		if (n < 0) {
			puts_(err, "cat: read error: ");
			puts_(err, error_text(errno));
			puts_(err, "\n");
			status = 1;
		}
		close(fd);
	}
	return status;
}

/* dd if=FILE bs=N [skip=N]: reads of bs bytes until the end, as dd reads. */
static int cmd_dd(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static char block[4096];
	const char *file = NULL;
	long bs = 512, skip = 0;
	int i, fd, n;

	for (i = 1; i < argc; i++) {
		if (strncmp(argv[i], "if=", 3) == 0)
			file = argv[i] + 3;
		else if (strncmp(argv[i], "bs=", 3) == 0)
			bs = atol(argv[i] + 3);
		else if (strncmp(argv[i], "skip=", 5) == 0)
			skip = atol(argv[i] + 5);
	}
	if (!file || bs <= 0 || bs > (long)sizeof(block))
		return 1;
	fd = open_path(file, O_RDONLY);
	if (fd < 0)
		return 1;
	if (skip)
		lseek(fd, skip * bs, SEEK_SET);
	while ((n = read(fd, block, bs)) > 0)
		put(o, block, n);
	close(fd);
	return n < 0;
}

/* hexdump -C [FILE]: the canonical view, lines of 16 bytes. */
static int cmd_hexdump(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static const char hex[] = "0123456789abcdef";
	static struct text file;
	const struct text *t = in;
	int at, i;

	if (argc < 2 || strcmp(argv[1], "-C") != 0)
		return 1;
	if (argc > 2) {
		file.length = 0;
		if (cmd_cat(2, (char *[]) { "cat", argv[2], NULL }, NULL, &file, err))
			return 1;
		t = &file;
	}
	for (at = 0; at < t->length; at += 16) {
		char line[80];
		int n = 0;

		for (i = 7; i >= 0; i--)
			line[n + i] = hex[(at >> (4 * (7 - i))) & 15];
		n += 8;
		line[n++] = ' ';
		for (i = 0; i < 16; i++) {
			if (i == 8)
				line[n++] = ' ';
			line[n++] = ' ';
			if (at + i < t->length) {
				line[n++] = hex[(unsigned char)t->data[at + i] >> 4];
				line[n++] = hex[t->data[at + i] & 15];
			} else {
				line[n++] = ' ';
				line[n++] = ' ';
			}
		}
		line[n++] = ' ';
		line[n++] = ' ';
		line[n++] = '|';
		for (i = 0; i < 16 && at + i < t->length; i++) {
			unsigned char c = t->data[at + i];

			line[n++] = c >= 0x20 && c < 0x7f ? c : '.';
		}
		line[n++] = '|';
		line[n++] = '\n';
		put(o, line, n);
	}
	if (t->length) {
		char end[9];

		for (i = 7; i >= 0; i--)
			end[i] = hex[(t->length >> (4 * (7 - i))) & 15];
		end[8] = '\n';
		put(o, end, 9);
	}
	return 0;
}

/* printf FORMAT: its escapes (\n, \t, \\, \0 and octal); no conversions are used. */
static int cmd_printf(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	const char *s = argc > 1 ? argv[1] : "";

	while (*s) {
		char c = *s++;

		if (c == '\\' && *s) {
			c = *s++;
			if (c == 'n')
				c = '\n';
			else if (c == 't')
				c = '\t';
			else if (c >= '0' && c <= '7') {
				int v = c - '0', k;

				for (k = 0; k < 3 && *s >= '0' && *s <= '7'; k++)
					v = v * 8 + *s++ - '0';
				c = (char)v;
			}
		}
		put(o, &c, 1);
	}
	return 0;
}

/* writeonce FILE | writeonce -f COUNT FILE: as tests/kernel/guest/writeonce.c. */
static int cmd_writeonce(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	const char *buffer = in ? in->data : "";
	long length = in ? in->length : 0, n;
	int fd;

	if (argc == 4 && strcmp(argv[1], "-f") == 0) {
		buffer = (const char *)16; /* the first page is never mapped */
		length = atol(argv[2]);
	} else if (argc != 2) {
		puts_(err, "usage: writeonce FILE < TEXT\n       writeonce -f COUNT FILE\n");
		return 2;
	}
	fd = open_path(argv[argc - 1], O_WRONLY);
	if (fd < 0) {
		puts_(o, "open: ");
		puts_(o, error_text(errno));
		puts_(o, "\n");
		return 1;
	}
	n = write(fd, buffer, length);
	if (n < 0) {
		puts_(o, "write: ");
		puts_(o, error_text(errno));
	} else {
		put_number(o, n);
	}
	puts_(o, "\n");
	close(fd);
	return n < 0;
}

static int cmd_rmmod(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	long r;

	if (argc != 2)
		return 1;
	r = unload_module(argv[1]);
	if (r == 0)
		return 0;
	puts_(err, "rmmod: can't unload module '");
	puts_(err, argv[1]);
	puts_(err, "': ");
	puts_(err, error_text(-r));
	puts_(err, "\n");
	return 1;
}

/* The lines of a text, one at a time. */
static int next_line(const struct text *t, int *at, const char **line)
{
	int start = *at;

	if (start >= t->length)
		return -1;
	while (*at < t->length && t->data[*at] != '\n')
		(*at)++;
	*line = t->data + start;
	if (*at < t->length)
		(*at)++;
	return *at - start;
}

/* grep PATTERN [FILE]: a fixed text, or one anchored at the line's start with ^. */
static int cmd_grep(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static struct text file;
	const char *pattern, *line;
	int at = 0, n, found = 0, plen;

	if (argc > 1 && strcmp(argv[1], "-c") == 0) {
		/* grep -c PATTERN FILE: the count of the lines that hold a fixed text. */
		int lines = 0;

		if (argc != 4)
			return 2;
		file.length = 0;
		if (cmd_cat(2, (char *[]) { "cat", argv[3], NULL }, NULL, &file, err))
			return 2;
		plen = strlen(argv[2]);
		while ((n = next_line(&file, &at, &line)) >= 0) {
			int i;

			for (i = 0; i + plen <= n; i++)
				if (memcmp(line + i, argv[2], plen) == 0) {
					lines++;
					break;
				}
		}
		put_number(o, lines);
		puts_(o, "\n");
		return !lines;
	}
	if (argc == 3) {
		file.length = 0;
		if (cmd_cat(2, (char *[]) { "cat", argv[2], NULL }, NULL, &file, err))
			return 2;
		in = &file;
	}
	if (argc < 2 || argc > 3 || !in)
		return 2;
	pattern = argv[1];
	if (*pattern == '^') {
		pattern++;
		plen = strlen(pattern);
		while ((n = next_line(in, &at, &line)) >= 0)
			if (n >= plen && memcmp(line, pattern, plen) == 0) {
				put(o, line, n);
				found = 1;
			}
		return !found;
	}
	plen = strlen(pattern);
	while ((n = next_line(in, &at, &line)) >= 0) {
		int i;

		for (i = 0; i + plen <= n; i++)
			if (memcmp(line + i, pattern, plen) == 0) {
				put(o, line, n);
				found = 1;
				break;
			}
	}
	return !found;
}

/* cut -dC -fLIST: the listed fields (numbers, comma-separated) of each line. */
static int cmd_cut(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	char delimiter = '\t';
	const char *list = NULL, *line;
	int i, at = 0, n;

	for (i = 1; i < argc; i++) {
		if (strncmp(argv[i], "-d", 2) == 0)
			delimiter = argv[i][2] ? argv[i][2] : (i + 1 < argc ? argv[++i][0] : '\t');
		else if (strncmp(argv[i], "-f", 2) == 0)
			list = argv[i][2] ? argv[i] + 2 : (i + 1 < argc ? argv[++i] : NULL);
	}
	if (!list || !in)
		return 1;
	while ((n = next_line(in, &at, &line)) >= 0) {
		int length = n && line[n - 1] == '\n' ? n - 1 : n, first = 1;
		const char *l = list;

		while (*l) {
			int want = atol(l), field = 1, start = 0, k;

			for (k = 0; k < length && field < want; k++)
				if (line[k] == delimiter) {
					field++;
					start = k + 1;
				}
			if (field == want) {
				for (k = start; k < length && line[k] != delimiter; k++)
					;
				if (!first)
					put(o, &delimiter, 1);
				put(o, line + start, k - start);
				first = 0;
			}
			while (*l && *l != ',')
				l++;
			if (*l)
				l++;
		}
		puts_(o, "\n");
	}
	return 0;
}

#include "shell.c"

/* Defined with the open race (openrace.c), which needs what follows. */
static int cmd_stress(int argc, char **argv, const struct text *in, struct text *o, struct text *err);
static int cmd_timeout(int argc, char **argv, const struct text *in, struct text *o, struct text *err);
/* Defined with evtest (evtest.c). */
static int cmd_input_kbd(int argc, char **argv, const struct text *in, struct text *o, struct text *err);

static const struct {
	const char *name;
	command_fn fn;
} commands[] = {
	{ "cat", cmd_cat },
	{ "dd", cmd_dd },
	{ "hexdump", cmd_hexdump },
	{ "printf", cmd_printf },
	{ "writeonce", cmd_writeonce },
	{ "rmmod", cmd_rmmod },
	{ "grep", cmd_grep },
	{ "cut", cmd_cut },
	{ "ls", cmd_ls },
	{ "sort", cmd_sort },
	{ "cd", cmd_cd },
	{ "port_driver", cmd_port_driver },
	{ "modinfo", cmd_modinfo },
	{ "stat", cmd_stat },
	{ "stress", cmd_stress },
	{ "timeout", cmd_timeout },
	{ "sed", cmd_sed },
	{ "input-kbd", cmd_input_kbd },
	{ "echo", cmd_echo },
	{ "stty", cmd_stty },
	{ "cmp", cmd_cmp },
	{ "micom-attach", cmd_micom_attach },
};

/* A variable of a command at *s ($port, $device, $n): its value appended to words at *w. */
static int variable(const char **s, char *words, int *w)
{
	static const struct {
		const char *name;
		const char *value;
	} variables[] = { { "$port", port_dir }, { "$device", device_path }, { "$n", device_number } };
	unsigned int i;

	for (i = 0; i < sizeof(variables) / sizeof(variables[0]); i++) {
		const int n = strlen(variables[i].name);
		const char after = (*s)[n];

		if (strncmp(*s, variables[i].name, n) != 0 || (after >= 'a' && after <= 'z') ||
		    (after >= '0' && after <= '9') || after == '_')
			continue;
		strcpy(words + *w, i == 0 ? current_port() : variables[i].value);
		*w += strlen(words + *w);
		*s += n;
		return 1;
	}
	return 0;
}

/*
 * A command line as sh splits it: words, '...' and "..." quoting (no
 * variables but $port, $device and $n), "|" between commands, "&&"
 * between pipelines, 2>/dev/null, which drops what a command says on its
 * standard error, and 2>&1 before a "|", which sends it down the pipe.
 * Returns the last command's status.
 */
static int run_line(const char *line, struct text *o)
{
	static char words[4096];
	static struct text pipe_text[2], err;
	char *argv[16];
	int argc = 0, w = 0, status = 0, which = 0, drop_err = 0, merge_err = 0;
	const char *s = line;
	const struct text *in = NULL;

	for (;;) {
		while (*s == ' ')
			s++;
		if (*s == 0 || *s == '|' || (s[0] == '&' && s[1] == '&')) {
			struct text *to = &pipe_text[which];
			unsigned int i;

			argv[argc] = NULL;
			to->length = 0;
			err.length = 0;
			status = 127;
			for (i = 0; argc && i < sizeof(commands) / sizeof(commands[0]); i++)
				if (strcmp(argv[0], commands[i].name) == 0)
					status = commands[i].fn(argc, argv, in, to, &err);
			if (argc && status == 127 && i == sizeof(commands) / sizeof(commands[0])) {
				puts_(&err, "sh: ");
				puts_(&err, argv[0]);
				puts_(&err, ": not found\n");
			}
			if (merge_err && *s == '|') {
				static struct text merged;

				merged.length = 0;
				put(&merged, err.data, err.length);
				put(&merged, to->data, to->length);
				to->length = 0;
				put(to, merged.data, merged.length);
			} else if (!drop_err) {
				put(o, err.data, err.length);
			}
			argc = 0;
			drop_err = 0;
			merge_err = 0;
			if (*s != '|') {
				put(o, to->data, to->length);
				if (*s == 0 || status)
					return status;
				in = NULL;
				s += 2;
				continue;
			}
			in = to;
			which = !which;
			s++;
			continue;
		}
		if (strncmp(s, "2>&1", 4) == 0 && (s[4] == 0 || s[4] == ' ')) {
			merge_err = 1;
			s += 4;
			continue;
		}
		if (strncmp(s, "2>/dev/null", 11) == 0 && (s[11] == 0 || s[11] == ' ')) {
			drop_err = 1;
			s += 11;
			continue;
		}
		argv[argc++] = words + w;
		while (*s && *s != ' ' && *s != '|') {
			if (*s == '\'' || *s == '"') {
				char quote = *s++;

				while (*s && *s != quote)
					if (quote == '\'' || !variable(&s, words, &w))
						words[w++] = *s++;
				if (*s)
					s++;
			} else if (variable(&s, words, &w)) {
			} else {
				words[w++] = *s++;
			}
		}
		words[w++] = 0;
	}
}

/* ----- The console: the channel to the host ----- */
static int read_console_line(char *line, int size)
{
	int n = 0;
	char c;

	while (n < size - 1) {
		if (read(0, &c, 1) != 1)
			return -1;
		if (c == '\r')
			continue;
		if (c == '\n')
			break;
		line[n++] = c;
	}
	line[n] = 0;
	return n;
}

/* A command for the slave model; what it printed is shown unless quiet. */
static int slave(const char *command, int quiet)
{
	static char line[512];

	console("@@slave ");
	console(command);
	console("\n");
	while (read_console_line(line, sizeof(line)) >= 0) {
		if (strcmp(line, "@@ok") == 0)
			return 0;
		if (strncmp(line, "@@fail", 6) == 0) {
			out("slave ");
			out(command);
			out(": ");
			out(line + 7);
			out("\n");
			return 1;
		}
		if (!quiet) {
			out(line);
			out("\n");
		}
	}
	return 1;
}

/* nolibc of 6.1 has no strstr. */
static const char *find(const char *text, const char *what)
{
	const int n = strlen(what);

	for (; *text; text++)
		if (strncmp(text, what, n) == 0)
			return text;
	return NULL;
}

/* ----- Premises: what a step's text rests on, and whether it held ----- */
/* The kernel's tick counter: jiffies, the timestamp of /proc/schedstat. */
static unsigned long ticks(void)
{
	static struct text stat;
	const char *t;

	stat.length = 0;
	cmd_cat(2, (char *[]) { "cat", "/proc/schedstat", NULL }, NULL, &stat, &stat);
	put(&stat, "", 1);
	t = find(stat.data, "timestamp ");
	return t ? (unsigned long)atol(t + 10) : 0;
}

static long micros(void)
{
	struct timeval tv;

	gettimeofday(&tv, NULL);
	return tv.tv_sec * 1000000L + tv.tv_usec;
}

/* The frames that the slave has sent since the last look, each followed by ";", as a string. */
static void slave_sent(struct text *sent)
{
	static char line[512];

	sent->length = 0;
	console("@@slave-sent\n");
	while (read_console_line(line, sizeof(line)) >= 0) {
		if (strcmp(line, "@@ok") == 0 || strncmp(line, "@@fail", 6) == 0)
			break;
		puts_(sent, line);
		puts_(sent, ";");
	}
	if (sent->length == (int)sizeof(sent->data))
		sent->length--;
	sent->data[sent->length] = 0;
}

static int lines_of(const struct text *t)
{
	int i, n = 0;

	for (i = 0; i < t->length; i++)
		n += t->data[i] == '\n';
	return n;
}

#define DIFF_LINES   2048
#define SAID_DIFFERS "2.6.11 differs: "

struct line_at {
	const char *at;
	int length; /* without the newline */
};

/* The first LIMIT lines of t; returns how many there are. */
static int split_lines(const struct text *t, struct line_at *lines, int limit)
{
	int at = 0, n, count = 0;
	const char *line;

	while (count < limit && count < DIFF_LINES && (n = next_line(t, &at, &line)) >= 0) {
		lines[count].at = line;
		lines[count].length = n > 0 && line[n - 1] == '\n' ? n - 1 : n;
		count++;
	}
	return count;
}

static int line_starts(const struct line_at *l, const char *prefix)
{
	const int n = strlen(prefix);

	return l->length >= n && memcmp(l->at, prefix, n) == 0;
}

static int same_line(const struct line_at *a, const struct line_at *b)
{
	return a->length == b->length && memcmp(a->at, b->at, a->length) == 0;
}

/* A command or a heading starts a block of the output. */
static int block_start(const struct line_at *l)
{
	return line_starts(l, "$ ") || line_starts(l, "-- ");
}

/*
 * The first of the first LINES lines of A (the guest's output) that differs
 * from B (the expected text), counted from 1, or 0 when they agree. Where
 * 2.6.11 gives a command's output otherwise, the output says so as
 * tests/kernel/run reads it: the command followed by one line "2.6.11
 * differs: ..." in place of its whole output, or such a line in place of
 * one line of it; either agrees with what is expected there.
 */
static int first_difference(const struct text *a, const struct text *b, int lines)
{
	static struct line_at la[DIFF_LINES], lb[DIFF_LINES];
	const int na = split_lines(a, la, lines), nb = split_lines(b, lb, DIFF_LINES);
	int i = 0, j = 0;

	while (i < na) {
		int ia = i + 1, jb = j + 1, k;

		if (j >= nb)
			return i + 1;
		while (ia < na && !block_start(&la[ia]))
			ia++;
		while (jb < nb && !block_start(&lb[jb]))
			jb++;
		if (!same_line(&la[i], &lb[j]))
			return i + 1;
		if (ia - i == 2 && line_starts(&la[i + 1], SAID_DIFFERS)) {
			i = ia;
			j = jb;
			continue;
		}
		for (k = 1; i + k < ia; k++) {
			if (j + k >= jb)
				return i + k + 1;
			if (!line_starts(&la[i + k], SAID_DIFFERS) && !same_line(&la[i + k], &lb[j + k]))
				return i + k + 1;
		}
		/* A block of A that has ended short of B's: A's last one ends with A, when A is whole. */
		if ((ia < na || na < lines) && ia - i < jb - j)
			return ia + 1;
		i = ia;
		j = jb;
	}
	return na < lines && j < nb ? na + 1 : 0;
}

static struct text expected;

#define PREMISES 64

static struct premise {
	int line;
	char evidence[512];
} premises[PREMISES];
static int premise_count;

/* A step whose premise did not hold, or could not be shown to: the lines before it, and why. */
static void premise_unmet(int line, const char *const *parts)
{
	struct text t = { .length = 0 };

	if (premise_count == PREMISES)
		return;
	while (*parts)
		puts_(&t, *parts++);
	if (t.length >= (int)sizeof(premises[0].evidence))
		t.length = sizeof(premises[0].evidence) - 1;
	memcpy(premises[premise_count].evidence, t.data, t.length);
	premises[premise_count].evidence[t.length] = 0;
	premises[premise_count++].line = line;
}

/* The frames of reads run again, which the next wire shows before the slave's own list. */
static struct text wire_kept;

/* The steps run again for a premise, in every run of the scenario, for the run's output. */
static struct text again_steps;

static void premise_again(const char *const *parts)
{
	puts_(&again_steps, "@@premise-again ");
	while (*parts)
		puts_(&again_steps, *parts++);
	puts_(&again_steps, "\n");
}

/* Whether the scenario's text so far first differs from what it must print after line BEFORE. */
static int step_differs(int before)
{
	const int line = first_difference(&scenario, &expected, lines_of(&scenario));

	return line && line > before;
}

static const char *number(char *room, long n)
{
	struct text t = { .length = 0 };

	put_number(&t, n);
	memcpy(room, t.data, t.length);
	room[t.length] = 0;
	return room;
}

/*
 * An answered lock code query: the line keeps its order in both directions.
 * It holds when its own text shows the answer (status FF: the slave keeps no
 * lock code here), the answer ended the wait before its timer could (the
 * counter moved fewer than 100 times) and the slave's log shows it.
 */
static void barrier(void)
{
	static struct text text, sent;
	static const char hex[] = "0123456789abcdef";
	char status[3] = "", moved[24], took[24];
	unsigned long t0 = ticks();
	long us = micros();

	text.length = 0;
	cmd_cat(2, (char *[]) { "cat", "/proc/driver/keeloq", NULL }, NULL, &text, &text);
	number(moved, ticks() - t0);
	number(took, micros() - us);
	slave_sent(&sent);
	if (text.length) {
		status[0] = hex[(unsigned char)text.data[0] >> 4];
		status[1] = hex[text.data[0] & 15];
	}
	if (find(sent.data, "55 E5 ") && strcmp(status, "ff") == 0 && atol(moved) < 100)
		return;
	premise_unmet(lines_of(&scenario),
	              (const char *const[]) { "line barrier: status ", *status ? status : "none", " after ",
	                                      moved, " ticks (", took,
	                                      " us) of 100 at most, the slave sent: ",
	                                      sent.length ? sent.data : "nothing", NULL });
}

static void slave_defaults(void)
{
	slave("slave silent off", 0);
	slave("slave delay 0", 0);
	slave("slave garble off", 0);
	slave("slave charger 1", 0);
	slave("slave source 1", 0);
	slave("slave lbo 0", 0);
	slave("slave lockcode none", 0);
}

static void fresh_micom(void)
{
	unload_module("micom");
	load_module("/lib/modules/micom.ko");
	wait_exists("/proc/driver/charger", 1);
	slave_defaults();
	barrier();
	slave("wire", 1);
	wire_kept.length = 0;
}

/* What the last run printed, as the shell guest's /run/run.out. */
static const struct text *last_run;

/* As the shell guest's run: the command, what it printed, a missing line end and a failure marked. */
static void run(const char *command)
{
	static struct text o;
	int status;

	o.length = 0;
	out("$ ");
	out(command);
	out("\n");
	status = run_line(command, &o);
	last_run = &o;
	/* As sh's subshell: a cd in the command is its own. */
	chdir("/");
	out_n(o.data, o.length);
	if (o.length && o.data[o.length - 1] != '\n')
		out(" [no line end]\n");
	if (status) {
		char mark[32] = "[exit ";
		struct text t = { .length = 0 };

		put_number(&t, status);
		put(&t, "", 1);
		strcpy(mark + 6, t.data);
		strcpy(mark + strlen(mark), "]\n");
		out(mark);
	}
}

/* The query that reads of a file send, and the ticks that their wait lasts at most. */
static const char *reply_wait(const char *file, int *wait)
{
	const int n = strlen(file);

	*wait = 2;
	if (n >= 8 && strcmp(file + n - 8, "/charger") == 0)
		return "C0";
	if (n >= 6 && strcmp(file + n - 6, "/power") == 0)
		return "C2";
	*wait = 100;
	return "E5";
}

/*
 * timed PREMISE FILE [SIZE] [hex]: a read whose text rests on what the slave
 * did, as the shell guest's timed_read:
 *   answers: the slave answered the query and its answer ended the wait (the
 *            counter moved fewer times than the wait's ticks), or the text is
 *            the one expected, which needs no proof;
 *   replies: the slave answered the query;
 *   silent:  the slave sent nothing.
 */
static void timed(char *arg)
{
	static struct text sent;
	static char shown[256];
	char *words[4] = { NULL, NULL, NULL, NULL }, pattern[16], moved[24], took[24], wait_text[24],
	     query[24];
	const char *size = NULL, *code;
	int n = 0, hex = 0, before, before_length, wait, answered, tries = 1;
	unsigned long t0;
	long us;

	while (*arg && n < 4) {
		words[n++] = arg;
		while (*arg && *arg != ' ')
			arg++;
		if (*arg)
			*arg++ = 0;
	}
	if (n < 2)
		return;
	if (words[2] && words[2][0] >= '0' && words[2][0] <= '9')
		size = words[2];
	hex = (words[2] && strcmp(words[2], "hex") == 0) || (words[3] && strcmp(words[3], "hex") == 0);
	shown[0] = 0;
	if (size) {
		strcpy(shown, "dd if=");
		strcpy(shown + strlen(shown), words[1]);
		strcpy(shown + strlen(shown), " bs=");
		strcpy(shown + strlen(shown), size);
		strcpy(shown + strlen(shown), " 2>/dev/null");
		if (hex)
			strcpy(shown + strlen(shown), " | hexdump -C");
	} else {
		strcpy(shown, hex ? "hexdump -C " : "cat ");
		strcpy(shown + strlen(shown), words[1]);
	}

	before = lines_of(&scenario);
	before_length = scenario.length;
	code = reply_wait(words[1], &wait);
	strcpy(pattern, ";55 ");
	strcpy(pattern + 4, code);
	strcpy(pattern + 6, " ");
	/* The query as the slave's wire shows it. */
	strcpy(query, "55 ");
	strcpy(query + 3, code);
	strcpy(query + 5, " 00 00 ");
	strcpy(query + 12, code);
	strcpy(query + 14, " FE");
again:
	t0 = ticks();
	us = micros();
	run(shown);
	number(moved, ticks() - t0);
	number(took, micros() - us);
	slave_sent(&sent);
	/* A frame of that code at the start of one of the lines. */
	answered = strncmp(sent.data, pattern + 1, 6) == 0 || find(sent.data, pattern) != NULL;
	/* A read again that asked nothing (the late answer told the module what it asks for): the query of
	 * the read before is the step's. */
	if (!answered && tries > 1) {
		puts_(&wire_kept, query);
		puts_(&wire_kept, "\n");
	}
	if (strcmp(words[0], "answers") == 0) {
		if (answered && atol(moved) < wait)
			return;
		if (!step_differs(before))
			return;
		/*
		 * The answer came too late: the read runs again, up to 10 times,
		 * once the late answer is in (it leaves what an answered read
		 * leaves), with its output and its query on the wire taken back.
		 */
		if (answered && tries < 10) {
			static struct text wire_now;
			int end, at = 0, n;
			const char *line, *last = NULL;

			sleep_ms(500);
			end = scenario.length;
			slave("wire", 0);
			wire_now.length = 0;
			put(&wire_now, scenario.data + end, scenario.length - end);
			scenario.length = end;
			while ((n = next_line(&wire_now, &at, &line)) >= 0)
				last = line;
			if (last && strncmp(last, query, strlen(query)) == 0 &&
			    (last[strlen(query)] == '\n' || last[strlen(query)] == 0)) {
				put(&wire_kept, wire_now.data, last - wire_now.data);
				scenario.length = before_length;
				premise_again((const char *const[]) {
				        shown, ": not shown that the slave ", words[0], " (a wait of ",
				        number(wait_text, wait), " ticks): the tick counter moved ", moved,
				        " times in ", took,
				        " us; the slave sent: ", sent.length ? sent.data : "nothing", NULL });
				tries++;
				goto again;
			}
			put(&wire_kept, wire_now.data, wire_now.length);
		}
	} else if (strcmp(words[0], "replies") == 0) {
		if (answered)
			return;
	} else if (strcmp(words[0], "silent") == 0) {
		if (!sent.length)
			return;
	}
	premise_unmet(before, (const char *const[]) {
	                              shown, ": not shown that the slave ", words[0], " (a wait of ",
	                              number(wait_text, wait), " ticks): the tick counter moved ", moved,
	                              " times in ", took,
	                              " us; the slave sent: ", sent.length ? sent.data : "nothing", NULL });
}

/* ttyS1 before micom-attach takes it: low latency, raw and without echo. */
static int line_setup(void)
{
	struct kernel_serial serial;
	struct kernel_termios t;
	int fd = open("/dev/ttyS1", O_RDWR | O_NOCTTY, 0);

	if (fd < 0)
		return -1;
	/*
	 * Received bytes go to the line discipline at once, in the interrupt,
	 * as on the board's line, rather than a tick later from the tty's
	 * work, which 2.6.11 does by default: a reply wait of 2 ticks would
	 * lose half of its time to it. The tty takes the flag at its next
	 * open, micom-attach's.
	 */
	if (ioctl(fd, TIOCGSERIAL_, &serial) == 0) {
		serial.flags |= ASYNC_LOW_LATENCY_;
		ioctl(fd, TIOCSSERIAL_, &serial);
	}
	/*
	 * The line carries binary frames: raw and without echo also while no
	 * driver holds it (micom-attach gives it back so when it stops, until
	 * the next attach), or the tty would send the slave's bytes back to it.
	 */
	if (ioctl(fd, TCGETS_, &t) == 0) {
		t.c_iflag = 0;
		t.c_oflag = 0;
		t.c_lflag = 0;
		ioctl(fd, TCSETS_, &t);
	}
	close(fd);
	return 0;
}

/*
 * ttyS1 attached by micom-attach as it is built for the board
 * (scripts/build-board), in a process of its own: the line raw at 115200
 * bit/s, serport's RS-232 port of protocol 0x30, attached afresh each time
 * 2.6.11's serport ends the port (an unbind, an rmmod).
 */
static int attach_with(const char *options)
{
	static char words[256];
	static char *argv[12] = { "micom-attach", "/dev/ttyS1", NULL };
	static char *const envp[] = { NULL };
	int argc = 2;
	pid_t pid;

	if (line_setup() < 0)
		return -1;
	/* micom-attach's options for the port's type (--proto, --id, --extra), as given. */
	strncpy(words, options, sizeof(words) - 1);
	for (char *w = words; *w && argc < 11;) {
		argv[argc++] = w;
		while (*w && *w != ' ')
			w++;
		while (*w == ' ')
			*w++ = 0;
	}
	argv[argc] = NULL;
	pid = fork();
	if (pid == 0) {
		execve("/bin/micom-attach", argv, envp);
		console("attach: /bin/micom-attach cannot be run\n");
		exit(1);
	}
	if (pid > 0) {
		/* Who holds the line, for a detach from any process. */
		char text[24];
		int held = open("/run/attach.pid", O_WRONLY | O_CREAT | O_TRUNC, 0644);

		write(held, number(text, pid), strlen(text));
		close(held);
	}
	return pid < 0 ? -1 : 0;
}

static int attach(void)
{
	return attach_with("");
}

static void dmesg(void)
{
	static char log[1 << 16];
	int n = my_syscall3(__NR_syslog, 3, log, sizeof(log)); /* SYSLOG_ACTION_READ_ALL */

	if (n > 0)
		write(1, log, n);
	if (n > 0 && log[n - 1] != '\n')
		console("\n");
}

static void console_quiet(void)
{
	struct kernel_termios t;

	if (ioctl(0, TCGETS_, &t) == 0) {
		t.c_lflag &= ~0x8U; /* ECHO */
		ioctl(0, TCSETS_, &t);
	}
	my_syscall3(__NR_syslog, 8, 0, 1); /* SYSLOG_ACTION_CONSOLE_LEVEL: messages only in the log */
}

#include "stress.c"
/* After the stress, whose event device, port and module's count they use. */
#include "attach.c"
#include "evtest.c"
#include "openrace.c"

/*
 * The steps of the port's and the module's life (the shell guest's attach,
 * detach, wait_until bound, port=$(serio_port), exec 3< FILE and 3<&-),
 * and a command whose text 2.6.11 cannot give, said so in its place:
 *   attach [OPTIONS]     micom-attach on ttyS1, until its port is there
 *   detach               micom-attach stopped, until its port is gone
 *   bound                until the module's files are there, and the port's driver
 *   port                 $port: the port's sysfs directory
 *   hold FILE, release   a descriptor of FILE held open, and closed
 *   differs TEXT|COMMAND "$ COMMAND", then "2.6.11 differs: TEXT"
 *   mark, unmet_if TEXT|WHY
 *                        the premise WHY did not hold from the marked line on,
 *                        where the last run printed TEXT
 *   loaded, bind         the module loaded where it is not, the port bound where it is not
 */
static int lifecycle_step(const char *line, char *arg)
{
	static int held = -1, mark;
	char room[256];

	if (strcmp(line, "attach") == 0) {
		if (attach_with(arg) < 0 || !wait_port(1, room, sizeof(room)))
			out("gave up waiting for: serio_port\n");
	} else if (strcmp(line, "detach") == 0) {
		const int status = detach();

		if (status) {
			out("micom-attach ended with ");
			out(number(room, status));
			out("\n");
		}
	} else if (strcmp(line, "bound") == 0) {
		/*
		 * The files, and the port's driver link, which 2.6.11 makes once
		 * the driver's connect has returned: a process that binds the port
		 * at its registration may sleep between the two.
		 */
		wait_exists("/proc/driver/charger", 1);
		for (int i = 0; i < 300 && serio_port(room, sizeof(room)); i++) {
			strcpy(room + strlen(room), "/driver");
			if (exists(room))
				break;
			sleep_ms(100);
		}
	} else if (strcmp(line, "port") == 0) {
		if (!serio_port(port_dir, sizeof(port_dir)))
			port_dir[0] = 0;
	} else if (strcmp(line, "hold") == 0) {
		held = open_path(arg, O_RDONLY);
	} else if (strcmp(line, "release") == 0) {
		close(held);
		held = -1;
	} else if (strcmp(line, "mark") == 0) {
		mark = lines_of(&scenario);
	} else if (strcmp(line, "unmet_if") == 0 && strchr(arg, '|')) {
		static struct text printed;

		*strchr(arg, '|') = 0;
		printed.length = 0;
		if (last_run)
			put(&printed, last_run->data, last_run->length);
		put(&printed, "", 1);
		if (find(printed.data, arg))
			premise_unmet(mark, (const char *const[]) { arg + strlen(arg) + 1, NULL });
	} else if (strcmp(line, "loaded") == 0) {
		if (!micom_loaded())
			load_module("/lib/modules/micom.ko");
	} else if (strcmp(line, "bind") == 0) {
		if (!exists("/proc/driver/charger") && serio_port(room, sizeof(room)))
			drvctl(room, "ircon");
	} else if (strcmp(line, "differs") == 0 && strchr(arg, '|')) {
		*strchr(arg, '|') = 0;
		out("$ ");
		out(arg + strlen(arg) + 1);
		out("\n2.6.11 differs: ");
		out(arg);
		out("\n");
	} else {
		return 0;
	}
	return 1;
}

static void step(char *line)
{
	static struct text discard;
	char *arg = strchr(line, ' ');

	if (arg)
		*arg++ = 0;
	else
		arg = line + strlen(line);
	if (strcmp(line, "fresh") == 0) {
		fresh_micom();
	} else if (strcmp(line, "echo") == 0) {
		out(arg);
		out("\n");
	} else if (strcmp(line, "slave") == 0) {
		slave(arg, 0);
	} else if (strcmp(line, "barrier") == 0) {
		barrier();
	} else if (strcmp(line, "wire") == 0) {
		out("-- frames to the slave\n");
		barrier();
		out_n(wire_kept.data, wire_kept.length);
		wire_kept.length = 0;
		slave("wire", 0);
	} else if (strcmp(line, "write") == 0 && strchr(arg, '|')) {
		/* write FILE|FORMAT: printf FORMAT > FILE */
		static struct text text;
		int fd;

		*strchr(arg, '|') = 0;
		text.length = 0;
		cmd_printf(2, (char *[]) { "printf", arg + strlen(arg) + 1, NULL }, NULL, &text, &text);
		fd = open(arg, O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (fd < 0 || write(fd, text.data, text.length) != text.length) {
			out("cannot write ");
			out(arg);
			out("\n");
		}
		if (fd >= 0)
			close(fd);
	} else if (strcmp(line, "quiet") == 0) {
		discard.length = 0;
		cmd_cat(2, (char *[]) { "cat", arg, NULL }, NULL, &discard, &discard);
	} else if (strcmp(line, "insmod") == 0) {
		load_module(arg);
	} else if (strcmp(line, "rmmod") == 0) {
		unload_module(arg);
	} else if (strcmp(line, "run") == 0) {
		run(arg);
	} else if (strcmp(line, "timed") == 0) {
		timed(arg);
	} else if (lifecycle_step(line, arg) || events_step(line, arg) || attach_step(line, arg)) {
	} else {
		out("unknown step: ");
		out(line);
		out("\n");
	}
}

static void copy_line(char *to, int size, const char *from, int n)
{
	if (n && from[n - 1] == '\n')
		n--;
	if (n >= size)
		n = size - 1;
	memcpy(to, from, n);
	to[n] = 0;
}

/*
 * One scenario, its steps between FIRST and END of STEPS, run again (up to
 * 4 times) while its text first differs from the expected one after a step
 * whose premise did not hold; then its text and those premises.
 */
static void run_scenario(const char *name, const struct text *steps, int first, int end)
{
	static struct text retries;
	static char path[128], attempt_text[24];
	int attempt, fd, n;

	strcpy(path, "/test/expected/");
	strcpy(path + strlen(path), name);
	expected.length = 0;
	fd = open(path, O_RDONLY, 0);
	if (fd >= 0) {
		while ((n = read(fd, expected.data + expected.length,
		                 sizeof(expected.data) - expected.length)) > 0)
			expected.length += n;
		close(fd);
	}
	retries.length = 0;
	again_steps.length = 0;
	for (attempt = 1;; attempt++) {
		int at = first, differs, kept = 0, i;
		const char *line;

		scenario.length = 0;
		premise_count = 0;
		while (at < end && (n = next_line(steps, &at, &line)) >= 0) {
			static char one[1024];

			copy_line(one, sizeof(one), line, n);
			if (*one)
				step(one);
		}
		differs =
		        first_difference(&scenario, &expected, lines_of(&scenario) + lines_of(&expected) + 1);
		for (i = 0; i < premise_count; i++)
			if (differs && premises[i].line < differs)
				premises[kept++] = premises[i];
		premise_count = kept;
		if (!kept || attempt == 4)
			break;
		for (i = 0; i < kept; i++) {
			puts_(&retries, "@@premise-retry ");
			puts_(&retries, number(attempt_text, attempt));
			puts_(&retries, " ");
			puts_(&retries, premises[i].evidence);
			puts_(&retries, "\n");
		}
		/* What the slave sends late reaches the module before the next run. */
		sleep_ms(1000);
	}
	console("@@scenario ");
	console(name);
	console("\n");
	write(1, scenario.data, scenario.length);
	write(1, retries.data, retries.length);
	for (n = 0; n < premise_count; n++) {
		console("@@premise-unmet ");
		console(premises[n].evidence);
		console("\n");
	}
	write(1, again_steps.data, again_steps.length);
}

int main(void)
{
	static struct text steps;
	const char *line;
	int at = 0, n, fd;

	console_quiet();
	/* The kernel's console ends a line with CR after LF: the host's first line starts clean. */
	console("\n");
	mount("proc", "/proc", "proc", 0, NULL);
	mount("sysfs", "/sys", "sysfs", 0, NULL);
	mount("debugfs", "/debug", "debugfs", 0, NULL);
	mkdir("/run", 0755);
	mount("devpts", "/dev/pts", "devpts", 0, NULL);
	/*
	 * The line's settings before micom-attach first takes it, which it
	 * must give back each time it stops (stty -F /dev/ttyS1 -g >
	 * /run/ttyS1.settings).
	 */
	if (line_setup() == 0) {
		static struct text settings;
		int fd = open("/run/ttyS1.settings", O_WRONLY | O_CREAT | O_TRUNC, 0644);

		settings.length = 0;
		cmd_stty(4, (char *[]) { "stty", "-F", "/dev/ttyS1", "-g", NULL }, NULL, &settings,
		         &settings);
		write(fd, settings.data, settings.length);
		close(fd);
	}
	load_module("/lib/modules/serport.ko");
	load_module("/lib/modules/evdev.ko");
	if (attach() < 0)
		console("attach: ttyS1 cannot be attached\n");

	fd = open("/test/steps", O_RDONLY, 0);
	if (fd >= 0) {
		while ((n = read(fd, steps.data + steps.length, sizeof(steps.data) - steps.length)) > 0)
			steps.length += n;
		close(fd);
	}
	/*
	 * Each scenario: the steps after its "@@scenario NAME" line, up to the
	 * next line of "@@"; "@@stress SECONDS" runs the stress.
	 */
	while ((n = next_line(&steps, &at, &line)) >= 0) {
		static char name[64];
		int first = at, end;

		if (n > 9 && strncmp(line, "@@stress ", 9) == 0) {
			copy_line(name, sizeof(name), line + 9, n - 9);
			stress_run(atol(name));
			continue;
		}
		if (n < 12 || strncmp(line, "@@scenario ", 11) != 0)
			continue;
		copy_line(name, sizeof(name), line + 11, n - 11);
		while ((end = at, n = next_line(&steps, &at, &line)) >= 0 && strncmp(line, "@@", 2) != 0)
			;
		at = end;
		run_scenario(name, &steps, first, end);
	}
	console("@@dmesg\n");
	dmesg();
	console("@@done\n");
	/* RESTART: qemu, started with -no-reboot, ends. */
	my_syscall4(__NR_reboot, 0xfee1dead, 0x28121969, 0x01234567, 0);
	return 0;
}
