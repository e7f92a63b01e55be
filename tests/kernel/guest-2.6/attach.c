/*
 * The attach scenario's steps for the 2.6.11 guest (the shell guest's
 * ptyhold and micom-attach on its pseudo-terminal, wait $pid, kill
 * "$(pidof micom-attach)", the waits for the port and the files to go,
 * slave_defaults and the hand-over through the port's drvctl), and what
 * 2.6.11 does differently, said so in its place:
 *   pty_open             a pseudo-terminal, its master held (ptyhold)
 *   pty_attach           micom-attach on its slave, in the background, what it says in /run/attach.err
 *   pty_close            the master closed: the slave hangs up
 *   pty_wait             micom-attach waited for: "[exit N]"
 *   pty_said             what it said, the terminal's number as N
 *   unbound              until the module's files are gone
 *   stop_attach          every micom-attach stopped with SIGTERM
 *   port_gone            until the port of ttyS1 is gone
 *   defaults             the slave as it starts
 *   by_hand, auto        the module loaded with its driver set to bind by
 *                        hand (bind_mode), and set back to bind by itself
 *   drvctl WORD          WORD written to $port/drvctl
 *
 * Part of scenarios.c's one translation unit, after stress.c (wait_port,
 * drvctl, write_file, micom_loaded); start_attach is shell.c's.
 */

#define TIOCGPTN_   0x40045430 /* _IOR('T', 0x30, unsigned int), MIPS */
#define TIOCSPTLCK_ 0x80045431 /* _IOW('T', 0x31, int), MIPS */
#define F_SETFD_    2
#define FD_CLOEXEC_ 1

static const char ircon_bind_mode[] = "/sys/bus/serio/drivers/ircon/bind_mode";

static int pty_master = -1;
static char pty_path[32];
static pid_t pty_holder;
/* The hang-up that 2.6.11's serport does not see: said so in the place of what micom-attach said. */
static int pty_hangup_unseen;

/* The processes of micom-attach that run (not ended), their numbers in pids; how many. */
static int pidof_attach(pid_t *pids, int most)
{
	char buffer[1024];
	int fd = open("/proc", O_RDONLY | O_DIRECTORY, 0), found = 0, n;

	if (fd < 0)
		return 0;
	while ((n = getdents64(fd, (void *)buffer, sizeof(buffer))) > 0) {
		int at = 0;

		while (at < n) {
			struct linux_dirent64 *d = (void *)(buffer + at);
			static char path[64], stat_text[128];
			static const char name[] = "(micom-attach) ";
			int sfd, got;

			at += d->d_reclen;
			if (d->d_name[0] < '1' || d->d_name[0] > '9')
				continue;
			strcpy(path, "/proc/");
			strcpy(path + 6, d->d_name);
			strcpy(path + strlen(path), "/stat");
			sfd = open(path, O_RDONLY, 0);
			if (sfd < 0)
				continue;
			got = read(sfd, stat_text, sizeof(stat_text) - 1);
			close(sfd);
			if (got <= 0)
				continue;
			stat_text[got] = 0;
			/* "PID (COMM) STATE ...": a zombie has ended. */
			if (find(stat_text, name) && find(stat_text, name)[sizeof(name) - 1] != 'Z' &&
			    found < most)
				pids[found++] = atol(d->d_name);
		}
	}
	close(fd);
	return found;
}

static void pty_open(void)
{
	unsigned int index = 0;
	int unlock = 0;

	pty_master = open("/dev/ptmx", O_RDWR | O_NOCTTY, 0);
	if (pty_master < 0 || ioctl(pty_master, TIOCSPTLCK_, &unlock) != 0 ||
	    ioctl(pty_master, TIOCGPTN_, &index) != 0) {
		out("ptyhold: /dev/ptmx: ");
		out(error_text(errno));
		out("\n");
		return;
	}
	/* Held by this process alone: the master closes when it closes it. */
	my_syscall3(__NR_fcntl, pty_master, F_SETFD_, FD_CLOEXEC_);
	strcpy(pty_path, "/dev/pts/");
	number(pty_path + strlen(pty_path), index);
}

/*
 * micom-attach waited for once the master has closed. 2.6.11's serport has
 * no hang-up of its own: the read in which micom-attach holds the line ends
 * only when the port's driver closes the port or a signal comes, so the
 * hang-up is not seen there. Where micom-attach still holds the line 3 s
 * after it, the module still bound, it is told to stop, and where it then
 * ends with 0 and the port goes, that is said in the place of its status
 * and of what it says at a hang-up; otherwise what happened is shown.
 */
static void pty_wait(void)
{
	char room[256];
	int status = 0, i;
	pid_t ended = 0;

	pty_hangup_unseen = 0;
	for (i = 0; i < 300 && ended == 0; i++) {
		ended = waitpid(pty_holder, &status, WNOHANG);
		if (ended == 0)
			sleep_ms(10);
	}
	if (ended == pty_holder) {
		out("[exit ");
		out(number(room, exit_status(status)));
		out("]\n");
		return;
	}
	if (!exists("/proc/driver/charger")) {
		out("micom-attach held the line 3 s after its hang-up, the module unbound\n");
	}
	kill(pty_holder, 15 /* SIGTERM */);
	if (waitpid(pty_holder, &status, 0) != pty_holder) {
		out("micom-attach could not be waited for\n");
		return;
	}
	if (exit_status(status) != 0 || !wait_exists("/proc/driver/charger", 0)) {
		out("micom-attach told to stop after the hang-up: [exit ");
		out(number(room, exit_status(status)));
		out("]\n");
		return;
	}
	pty_hangup_unseen = 1;
	out("2.6.11 differs: its serport has no hang-up: a line that hangs up ends no read of serport's, "
	    "and micom-attach held the line, the module bound, until it was told to stop (it then ended "
	    "with 0 and the port went)\n");
}

/* What micom-attach said on the pseudo-terminal, as sed 's|/dev/pts/[0-9]*|/dev/pts/N|' shows it. */
static void pty_said(void)
{
	static struct text said;

	said.length = 0;
	run_line("sed 's|/dev/pts/[0-9]*|/dev/pts/N|' /run/attach.err", &said);
	if (pty_hangup_unseen && said.length == 0) {
		out("2.6.11 differs: so micom-attach said nothing of a hang-up\n");
		return;
	}
	out_n(said.data, said.length);
}

static int attach_step(const char *line, char *arg)
{
	char room[256];

	if (strcmp(line, "pty_open") == 0) {
		pty_open();
	} else if (strcmp(line, "pty_attach") == 0) {
		static char *argv[3] = { "micom-attach", pty_path, NULL };

		pty_holder = start_attach(argv, "/run/attach.out", "/run/attach.err");
	} else if (strcmp(line, "pty_close") == 0) {
		close(pty_master);
		pty_master = -1;
	} else if (strcmp(line, "pty_wait") == 0) {
		pty_wait();
	} else if (strcmp(line, "pty_said") == 0) {
		pty_said();
	} else if (strcmp(line, "unbound") == 0) {
		wait_exists("/proc/driver/charger", 0);
	} else if (strcmp(line, "stop_attach") == 0) {
		pid_t pids[8];
		int n = pidof_attach(pids, 8), i, status;

		if (!n)
			out("kill: no micom-attach runs\n");
		for (i = 0; i < n; i++) {
			kill(pids[i], 15 /* SIGTERM */);
			/* A daemon's parent has ended: this process, the guest's init, is its parent now. */
			waitpid(pids[i], &status, 0);
		}
	} else if (strcmp(line, "port_gone") == 0) {
		if (!wait_port(0, room, sizeof(room)))
			out("gave up waiting for: ! serio_port > /dev/null\n");
	} else if (strcmp(line, "defaults") == 0) {
		slave_defaults();
	} else if (strcmp(line, "by_hand") == 0) {
		if (!micom_loaded())
			load_module("/lib/modules/micom.ko");
		if (write_file(ircon_bind_mode, "manual") != 0)
			out("cannot set the driver to bind by hand\n");
	} else if (strcmp(line, "auto") == 0) {
		if (write_file(ircon_bind_mode, "auto") != 0)
			out("cannot set the driver to bind by itself\n");
	} else if (strcmp(line, "drvctl") == 0) {
		if (drvctl(current_port(), arg) != 0) {
			out("sh: write error: ");
			out(error_text(errno));
			out("\n");
		}
	} else {
		return 0;
	}
	return 1;
}
