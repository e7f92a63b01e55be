/*
 * stress openrace DRVCTL SECONDS, as the shell guest's stress program runs
 * it (guest/stress.c), on 2.6.11's one processor: an opener process opens
 * /proc/driver/keeloq over and over while the port is bound again, and a
 * process of real-time priority wakes now and then and keeps the
 * processor for a while. The descriptor must hold a reference on the
 * module from its open on, however early in the bind it came, and with a
 * lock code read waiting on it (the slave silent) rmmod is refused. A
 * round's unbind is a drvctl "none" on the port of the moment: 2.6.11's
 * serport ends the port, and micom-attach registers a new one, which the
 * driver, set to bind by hand meanwhile (its bind_mode), leaves to the
 * round's drvctl "ircon", with the opener in its loop. The
 * opener is told what to do through a FIFO (nolibc has no pipe on MIPS,
 * whose pipe() returns its two descriptors in two registers).
 *
 * Part of scenarios.c's one translation unit, after stress.c.
 */

#define OPENRACE_ROUNDS 3

static long module_count(void)
{
	char text[32] = "";
	int fd = open("/sys/module/micom/refcnt", O_RDONLY, 0);
	long n;

	if (fd < 0)
		return -1;
	n = read(fd, text, sizeof(text) - 1);
	close(fd);
	return n > 0 ? atol(text) : -1;
}

/* Told 'o', opens the file as soon as it is there; 'r' reads it through; 'c' closes it. Each answered. */
static void opener(int commands, int done)
{
	int fd = -1;
	char c;

	while (read(commands, &c, 1) == 1) {
		if (c == 'o') {
			while ((fd = open("/proc/driver/keeloq", O_RDONLY, 0)) < 0)
				;
		} else if (c == 'r') {
			char b[64];

			while (read(fd, b, sizeof(b)) > 0)
				;
		} else if (c == 'c') {
			close(fd);
			fd = -1;
		}
		if (write(done, &c, 1) != 1)
			exit(1);
	}
	exit(0);
}

/* Wakes at random moments and keeps the processor for 30 us, at real-time priority. */
static void interrupter(void)
{
	static int param = 1;
	unsigned long seed = 1;

	my_syscall3(__NR_sched_setscheduler, 0, 1 /* SCHED_FIFO */, &param);
	for (;;) {
		long end;

		seed = seed * 1103515245UL + 12345UL;
		sleep_us(200 + (seed >> 8) % 800);
		end = micros() + 30;
		while (micros() < end)
			;
	}
}

static void tell(int commands, int done, char c)
{
	char answer;

	if (write(commands, &c, 1) != 1 || read(done, &answer, 1) != 1)
		exit(1);
}

/*
 * The port of the moment unbound; 0 once it has ended (micom-attach then
 * registers the next), so that the next port looked for is that one.
 */
static int unbind_port(void)
{
	char port[256];
	struct stat st;
	int i;

	if (!serio_port(port, sizeof(port)) || drvctl(port, "none") != 0)
		return -1;
	for (i = 0; i < 3000 && stat(port, &st) == 0; i++)
		sleep_us(10000);
	return stat(port, &st) == 0 ? -1 : 0;
}

static const char bind_mode[] = "/sys/bus/serio/drivers/ircon/bind_mode";

static int cmd_openrace(long seconds, struct text *o)
{
	const long end = micros() + seconds * 1000000L;
	unsigned long wrong = 0;
	int commands, done, round;
	pid_t interrupts, opens;
	char detail[160], room[24];
	long idle;

	unlink("/run/openrace.commands");
	unlink("/run/openrace.done");
	if (mknod("/run/openrace.commands", S_IFIFO | 0600, 0) != 0 ||
	    mknod("/run/openrace.done", S_IFIFO | 0600, 0) != 0)
		return 1;
	commands = open("/run/openrace.commands", O_RDWR, 0);
	done = open("/run/openrace.done", O_RDWR, 0);
	opens = fork();
	if (opens == 0)
		opener(commands, done);
	interrupts = fork();
	if (interrupts == 0)
		interrupter();

	sleep_ms(100);
	idle = module_count();
	if (write_file(bind_mode, "manual") != 0 || unbind_port() != 0) {
		puts_(o,
		      "bad openrace drvctl: the driver not set to bind by hand, or the port not unbound\n");
		wrong++;
	}
	for (round = 0; !wrong && micros() < end; round++) {
		long before, open_count;
		int tries;
		char port[256];

		/* No descriptor is open: the count comes back to where it was. */
		for (tries = 0; (before = module_count()) != idle && tries < 5000; tries++)
			sleep_us(1000);
		if (before != idle) {
			strcpy(detail, "the module's count stays ");
			strcpy(detail + strlen(detail), number(room, before));
			strcpy(detail + strlen(detail), " with no descriptor open, not ");
			strcpy(detail + strlen(detail), number(room, idle));
			puts_(o, "bad openrace keeloq: ");
			puts_(o, detail);
			puts_(o, "\n");
			wrong++;
			break;
		}
		/* The port that micom-attach registered, unbound; the opener in its loop, then the bind. */
		if (!wait_port(1, port, sizeof(port)) || exists("/proc/driver/charger")) {
			puts_(o, "bad openrace drvctl: no unbound port\n");
			wrong++;
			break;
		}
		if (write(commands, "o", 1) != 1)
			break;
		sleep_ms(2);
		if (drvctl(port, "ircon") != 0) {
			puts_(o, "bad openrace drvctl: bind refused\n");
			wrong++;
			break;
		}
		if (read(done, room, 1) != 1)
			break;
		open_count = module_count();
		if (open_count != before + 1) {
			strcpy(detail, "the descriptor opened during a bind held no reference (count ");
			strcpy(detail + strlen(detail), number(room, open_count));
			strcpy(detail + strlen(detail), ")");
			puts_(o, "bad openrace keeloq: ");
			puts_(o, detail);
			puts_(o, "\n");
			wrong++;
		}
		/* A read waiting on it, and the module may not go. */
		if (write(commands, "r", 1) != 1)
			break;
		sleep_ms(20);
		{
			const long r = unload_module("micom");

			if (r == 0) {
				puts_(o, "bad openrace keeloq: rmmod unloaded the module under a waiting "
				         "read\n");
				wrong++;
				load_module("/lib/modules/micom.ko");
			} else if (r != -EWOULDBLOCK && r != -EBUSY) {
				puts_(o, "bad openrace keeloq: rmmod: ");
				puts_(o, error_text(-r));
				puts_(o, "\n");
				wrong++;
			}
		}
		/* The unbind ends the read's wait. */
		unbind_port();
		if (read(done, room, 1) != 1)
			break;
		tell(commands, done, 'c');
	}
	write_file(bind_mode, "auto");
	kill(interrupts, SIGKILL);
	waitpid(interrupts, NULL, 0);
	kill(opens, SIGKILL);
	waitpid(opens, NULL, 0);
	close(commands);
	close(done);
	if (wrong) {
		puts_(o, "openrace: ");
		put_number(o, wrong);
		puts_(o, " wrong in ");
		put_number(o, round);
		puts_(o, " rounds\n");
	} else if (round < OPENRACE_ROUNDS) {
		puts_(o, "openrace: ");
		put_number(o, round);
		puts_(o, " rounds in ");
		put_number(o, seconds);
		puts_(o, " s, fewer than 3\n");
	} else {
		puts_(o,
		      "openrace: every descriptor held the module, rmmod refused under every waiting read\n");
	}
	return 0;
}

/* stress openrace DRVCTL SECONDS: the port is the one of the moment at each round. */
static int cmd_stress(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	if (argc != 4 || strcmp(argv[1], "openrace") != 0) {
		puts_(err, "usage: stress openrace DRVCTL SECONDS\n");
		return 2;
	}
	return cmd_openrace(atol(argv[3]), o);
}

/*
 * timeout -s KILL SECONDS COMMAND...: the command in a process of its own,
 * killed when it has not ended in time (status 137, as timeout's); what it
 * printed comes back through a file.
 */
static int cmd_timeout(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static struct text printed;
	int first = 1, status = 0, i, fd, n;
	long limit;
	pid_t pid;

	if (first + 1 < argc && strcmp(argv[first], "-s") == 0)
		first += 2;
	if (first + 1 >= argc)
		return 125;
	limit = micros() + atol(argv[first]) * 1000000L;
	first++;
	pid = fork();
	if (pid == 0) {
		unsigned int k;

		printed.length = 0;
		status = 127;
		for (k = 0; k < sizeof(commands) / sizeof(commands[0]); k++)
			if (strcmp(argv[first], commands[k].name) == 0)
				status = commands[k].fn(argc - first, argv + first, in, &printed, &printed);
		fd = open("/run/timeout.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
		write(fd, printed.data, printed.length);
		close(fd);
		exit(status);
	}
	while (waitpid(pid, &status, WNOHANG) != pid) {
		if (micros() > limit) {
			kill(pid, SIGKILL);
			waitpid(pid, &status, 0);
			return 137;
		}
		sleep_ms(100);
	}
	fd = open("/run/timeout.out", O_RDONLY, 0);
	while (fd >= 0 && (n = read(fd, printed.data, sizeof(printed.data))) > 0)
		put(o, printed.data, n);
	if (fd >= 0)
		close(fd);
	i = (status >> 8) & 0xff;
	return i;
}
