/*
 * More of what the shell guest's scenarios run, for the 2.6.11 guest: ls
 * and sort as busybox's print, the serio port of ttyS1 and the driver
 * bound to it (the shell guest's serio_port and port_driver), and "$port"
 * in a command, the port that the last "port" step found. 2.6.11's
 * serport ends its port at every unbind, and micom-attach registers a new
 * one: a $port that is gone is looked up again, the port of ttyS1 now.
 *
 * Part of scenarios.c's one translation unit, before its table of commands.
 */

/* The port's sysfs directory, as "$port" in a command; empty before a "port" step. */
static char port_dir[256];

/* The remote's event device, as "$device" in a command, and its number, as "$n"; set by a "device" step. */
static char device_path[32], device_number[8];

/* The serio port that serport made of ttyS1, as its sysfs directory, in room; 0 when there is none. */
static int serio_port(char *room, int size)
{
	static const char devices[] = "/sys/bus/serio/devices/";
	char buffer[1024];
	int fd = open(devices, O_RDONLY | O_DIRECTORY, 0), found = 0, n;

	if (fd < 0)
		return 0;
	while (!found && (n = getdents64(fd, (void *)buffer, sizeof(buffer))) > 0) {
		int at = 0;

		while (!found && at < n) {
			struct linux_dirent64 *d = (void *)(buffer + at);
			static char path[256], description[32];
			int dfd, got = 0;

			at += d->d_reclen;
			if (strncmp(d->d_name, "serio", 5) != 0)
				continue;
			strcpy(path, devices);
			strcpy(path + strlen(path), d->d_name);
			strcpy(path + strlen(path), "/description");
			dfd = open(path, O_RDONLY, 0);
			if (dfd < 0)
				continue;
			got = read(dfd, description, sizeof(description) - 1);
			close(dfd);
			if (got <= 0)
				continue;
			description[got] = 0;
			if (strcmp(description, "Serial port\n") == 0) {
				found = 1;
				path[strlen(path) - strlen("/description")] = 0;
				strncpy(room, path, size - 1);
				room[size - 1] = 0;
			}
		}
	}
	close(fd);
	return found;
}

/* $port as it is now: the port of ttyS1, where the one found before has gone (or none was there). */
static const char *current_port(void)
{
	struct stat st;

	if ((!port_dir[0] || stat(port_dir, &st) != 0) && !serio_port(port_dir, sizeof(port_dir)))
		port_dir[0] = 0;
	return port_dir;
}

/* port_driver: the name of the driver bound to $port, or none. */
static int cmd_port_driver(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	char path[300], link[256];
	long n;

	strcpy(path, current_port());
	strcpy(path + strlen(path), "/driver");
	n = my_syscall3(__NR_readlink, path, link, sizeof(link) - 1);
	if (n <= 0) {
		puts_(o, "none\n");
		return 0;
	}
	link[n] = 0;
	puts_(o, strrchr(link, '/') ? strrchr(link, '/') + 1 : link);
	puts_(o, "\n");
	return 0;
}

/* Sorts the n lines at lines (pointers into one text, each ending in '\n' or the text's end). */
static void sort_lines(const char **lines, int *lengths, int n)
{
	int i, j;

	for (i = 1; i < n; i++)
		for (j = i; j > 0; j--) {
			const int shorter = lengths[j] < lengths[j - 1] ? lengths[j] : lengths[j - 1];
			int c = memcmp(lines[j - 1], lines[j], shorter);
			const char *l;
			int k;

			if (c < 0 || (c == 0 && lengths[j - 1] <= lengths[j]))
				break;
			l = lines[j];
			lines[j] = lines[j - 1];
			lines[j - 1] = l;
			k = lengths[j];
			lengths[j] = lengths[j - 1];
			lengths[j - 1] = k;
		}
}

#define SORTED_LINES 64

/* sort: the lines of its input in byte order. */
static int cmd_sort(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	const char *lines[SORTED_LINES], *line;
	int lengths[SORTED_LINES], n = 0, at = 0, length, i;

	while (in && n < SORTED_LINES && (length = next_line(in, &at, &line)) >= 0) {
		lines[n] = line;
		lengths[n++] = length && line[length - 1] == '\n' ? length - 1 : length;
	}
	sort_lines(lines, lengths, n);
	for (i = 0; i < n; i++) {
		put(o, lines[i], lengths[i]);
		puts_(o, "\n");
	}
	return 0;
}

/* ls NAME...: as busybox's ls prints to a file: the missing names first, then the others sorted. */
static int cmd_ls(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	const char *lines[SORTED_LINES];
	int lengths[SORTED_LINES], n = 0, status = 0, i;

	for (i = 1; i < argc && n < SORTED_LINES; i++) {
		struct stat st;

		if (stat(argv[i], &st) != 0) {
			puts_(err, "ls: ");
			puts_(err, argv[i]);
			puts_(err, ": ");
			puts_(err, error_text(errno));
			puts_(err, "\n");
			status = 1;
			continue;
		}
		lines[n] = argv[i];
		lengths[n++] = strlen(argv[i]);
	}
	sort_lines(lines, lengths, n);
	for (i = 0; i < n; i++) {
		put(o, lines[i], lengths[i]);
		puts_(o, "\n");
	}
	return status;
}

/* cd DIR, for "cd DIR && ...": the command's own directory, which run() puts back. */
static int cmd_cd(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	if (argc != 2 || chdir(argv[1]) != 0) {
		puts_(err, "sh: cd: can't cd to ");
		puts_(err, argc > 1 ? argv[1] : "");
		puts_(err, "\n");
		return 2;
	}
	return 0;
}

/*
 * modinfo -F FIELD NAME: a field of /lib/modules/NAME.ko's .modinfo. 2.6.11's
 * modules have no name there: name is the one of the module's own record
 * (.gnu.linkonce.this_module, its struct module, whose name follows its
 * state and list on a 32-bit kernel), the name the kernel loads it by.
 */
static int cmd_modinfo(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static unsigned char image[1 << 20];
	char path[128] = "/lib/modules/";
	const unsigned char *sections;
	unsigned int shoff, shnum, strndx, i;
	int fd, length = 0, n, field;

	if (argc != 4 || strcmp(argv[1], "-F") != 0)
		return 1;
	strcpy(path + strlen(path), argv[3]);
	strcpy(path + strlen(path), ".ko");
	fd = open(path, O_RDONLY, 0);
	if (fd < 0) {
		puts_(err, "modinfo: ERROR: Module ");
		puts_(err, argv[3]);
		puts_(err, " not found.\n");
		return 1;
	}
	while ((n = read(fd, image + length, sizeof(image) - length)) > 0)
		length += n;
	close(fd);
	/* A 32-bit little-endian ELF object: its section headers, and their names' table. */
#define U16(p) ((unsigned int)(p)[0] | (unsigned int)(p)[1] << 8)
#define U32(p) (U16(p) | U16((p) + 2) << 16)
	if (length < 52 || memcmp(image, "\177ELF\1\1", 6) != 0)
		return 1;
	shoff = U32(image + 0x20);
	shnum = U16(image + 0x30);
	strndx = U16(image + 0x32);
	if (shoff + shnum * 40 > (unsigned int)length || strndx >= shnum)
		return 1;
	sections = image + shoff;
	field = strlen(argv[2]);
	for (i = 0; i < shnum; i++) {
		const unsigned char *sh = sections + i * 40;
		const unsigned int name = U32(sections + strndx * 40 + 16) + U32(sh);
		unsigned int at = U32(sh + 16), end = at + U32(sh + 20);

		if (name >= (unsigned int)length || end > (unsigned int)length)
			continue;
		if (strcmp(argv[2], "name") == 0 &&
		    strcmp((const char *)image + name, ".gnu.linkonce.this_module") == 0 && at + 12 < end) {
			put(o, (const char *)image + at + 12,
			    strnlen((const char *)image + at + 12, end - at - 12));
			puts_(o, "\n");
			continue;
		}
		if (strcmp((const char *)image + name, ".modinfo") != 0)
			continue;
		while (at < end) {
			const char *entry = (const char *)image + at;
			const int size = strnlen(entry, end - at);

			if (size > field && strncmp(entry, argv[2], field) == 0 && entry[field] == '=') {
				put(o, entry + field + 1, size - field - 1);
				puts_(o, "\n");
			}
			at += size + 1;
		}
	}
#undef U32
#undef U16
	return 0;
}

/* stat -c "%A %n" NAME...: each file's type and permissions as ls shows them, and its name. */
static int cmd_stat(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	int i, status = 0;

	if (argc < 3 || strcmp(argv[1], "-c") != 0 || strcmp(argv[2], "%A %n") != 0)
		return 1;
	for (i = 3; i < argc; i++) {
		static const char rwx[] = "rwxrwxrwx";
		char mode[11];
		struct stat st;
		int bit;

		if (stat(argv[i], &st) != 0) {
			puts_(err, "stat: can't stat '");
			puts_(err, argv[i]);
			puts_(err, "': ");
			puts_(err, error_text(errno));
			puts_(err, "\n");
			status = 1;
			continue;
		}
		mode[0] = S_ISDIR(st.st_mode)   ? 'd'
		          : S_ISLNK(st.st_mode) ? 'l'
		          : S_ISREG(st.st_mode) ? '-'
		                                : '?';
		for (bit = 0; bit < 9; bit++)
			mode[1 + bit] = st.st_mode & (0400 >> bit) ? rwx[bit] : '-';
		mode[10] = 0;
		puts_(o, mode);
		puts_(o, " ");
		puts_(o, argv[i]);
		puts_(o, "\n");
	}
	return status;
}

/*
 * The regular expressions of sed's s command as the scenarios write them:
 * literal characters, ".", bracket classes with ranges and "^", "\" before
 * a character, "*" after any of them (the longest run), "^" at the
 * pattern's start and "$" at its end.
 */
static const char *re_atom_end(const char *re)
{
	if (*re == '[') {
		const char *p = re + 1;

		if (*p == '^')
			p++;
		if (*p == ']')
			p++;
		while (*p && *p != ']')
			p++;
		return *p ? p + 1 : p;
	}
	if (*re == '\\' && re[1])
		return re + 2;
	return re + 1;
}

static int re_atom_matches(const char *re, char c)
{
	if (*re == '.')
		return 1;
	if (*re == '\\')
		return re[1] == c;
	if (*re == '[') {
		const char *p = re + 1;
		int negate = 0, found = 0;

		if (*p == '^') {
			negate = 1;
			p++;
		}
		do {
			if (p[1] == '-' && p[2] && p[2] != ']') {
				found |= c >= p[0] && c <= p[2];
				p += 3;
			} else {
				found |= *p == c;
				p++;
			}
		} while (*p && *p != ']');
		return found != negate;
	}
	return *re == c;
}

/* The length of the match of RE at the start of TEXT (N bytes), or -1. */
static int re_match_here(const char *re, const char *text, int n)
{
	const char *next;
	int m;

	if (!*re)
		return 0;
	if (re[0] == '$' && !re[1])
		return n == 0 ? 0 : -1;
	next = re_atom_end(re);
	if (*next == '*') {
		int k = 0;

		while (k < n && re_atom_matches(re, text[k]))
			k++;
		for (; k >= 0; k--)
			if ((m = re_match_here(next + 1, text + k, n - k)) >= 0)
				return k + m;
		return -1;
	}
	if (n == 0 || !re_atom_matches(re, text[0]))
		return -1;
	m = re_match_here(next, text + 1, n - 1);
	return m < 0 ? -1 : m + 1;
}

/* The leftmost match of RE in TEXT (N bytes): its start, and its length in *length; -1 for none. */
static int re_search(const char *re, const char *text, int n, int *length)
{
	int i;

	for (i = 0; i <= n; i++) {
		*length = re_match_here(*re == '^' ? re + 1 : re, text + i, n - i);
		if (*length >= 0)
			return i;
		if (*re == '^')
			break;
	}
	return -1;
}

/* sed "s|RE|TO|" [FILE]: the first match of RE in each line replaced by TO (any delimiter). */
static int cmd_sed(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static char from[256], to[256];
	static struct text file;
	const char *s, *line;
	char delimiter;
	int at = 0, n, f = 0, t = 0;

	if (argc == 3) {
		file.length = 0;
		if (cmd_cat(2, (char *[]) { "cat", argv[2], NULL }, NULL, &file, err))
			return 2;
		in = &file;
	}
	if (argc < 2 || argc > 3 || argv[1][0] != 's' || !argv[1][1] || !in)
		return 1;
	delimiter = argv[1][1];
	for (s = argv[1] + 2; *s && *s != delimiter && f < (int)sizeof(from) - 1; s++)
		from[f++] = *s;
	from[f] = 0;
	if (*s++ != delimiter || !f)
		return 1;
	for (; *s && *s != delimiter && t < (int)sizeof(to) - 1; s++)
		to[t++] = *s;
	if (*s != delimiter)
		return 1;
	while ((n = next_line(in, &at, &line)) >= 0) {
		const int body = n && line[n - 1] == '\n' ? n - 1 : n;
		int length, i = re_search(from, line, body, &length);

		if (i < 0) {
			put(o, line, n);
			continue;
		}
		put(o, line, i);
		put(o, to, t);
		put(o, line + i + length, n - i - length);
	}
	return 0;
}

/* echo WORD...: the words, a space between them. */
static int cmd_echo(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	int i;

	for (i = 1; i < argc; i++) {
		if (i > 1)
			puts_(o, " ");
		puts_(o, argv[i]);
	}
	puts_(o, "\n");
	return 0;
}

/*
 * stty -F DEVICE -g: the line's settings as busybox's stty saves them: the
 * four flag words, then each control character, in hexadecimal.
 */
static int cmd_stty(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static const char hex[] = "0123456789abcdef";
	struct kernel_termios t;
	unsigned int words[4];
	int fd, i;

	if (argc != 4 || strcmp(argv[1], "-F") != 0 || strcmp(argv[3], "-g") != 0)
		return 1;
	fd = open(argv[2], O_RDONLY | O_NOCTTY | O_NONBLOCK, 0);
	if (fd < 0 || ioctl(fd, TCGETS_, &t) != 0) {
		puts_(err, "stty: ");
		puts_(err, argv[2]);
		puts_(err, ": ");
		puts_(err, error_text(errno));
		puts_(err, "\n");
		if (fd >= 0)
			close(fd);
		return 1;
	}
	close(fd);
	words[0] = t.c_iflag;
	words[1] = t.c_oflag;
	words[2] = t.c_cflag;
	words[3] = t.c_lflag;
	for (i = 0; i < 4 + (int)sizeof(t.c_cc); i++) {
		const unsigned int v = i < 4 ? words[i] : t.c_cc[i - 4];
		int shift = 28;

		if (i)
			puts_(o, ":");
		while (shift > 0 && !(v >> shift))
			shift -= 4;
		for (; shift >= 0; shift -= 4)
			put(o, &hex[(v >> shift) & 15], 1);
	}
	puts_(o, "\n");
	return 0;
}

/* cmp - FILE: its standard input and FILE, as busybox's cmp says where they differ. */
static int cmd_cmp(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static struct text file;
	int i, line = 1;

	if (argc != 3 || strcmp(argv[1], "-") != 0 || !in)
		return 2;
	file.length = 0;
	if (cmd_cat(2, (char *[]) { "cat", argv[2], NULL }, NULL, &file, err))
		return 2;
	for (i = 0; i < in->length && i < file.length; i++) {
		if (in->data[i] != file.data[i]) {
			puts_(o, "- ");
			puts_(o, argv[2]);
			puts_(o, " differ: char ");
			put_number(o, i + 1);
			puts_(o, ", line ");
			put_number(o, line);
			puts_(o, "\n");
			return 1;
		}
		line += in->data[i] == '\n';
	}
	if (in->length == file.length)
		return 0;
	puts_(err, "cmp: EOF on ");
	puts_(err, in->length < file.length ? "-" : argv[2]);
	puts_(err, "\n");
	return 1;
}

/* micom-attach ARGV in a process of its own, its standard output and error to files. */
static pid_t start_attach(char **argv, const char *out_file, const char *err_file)
{
	static char *const envp[] = { NULL };
	pid_t pid = fork();

	if (pid == 0) {
		dup2(open(out_file, O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
		dup2(open(err_file, O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
		execve("/bin/micom-attach", argv, envp);
		exit(127);
	}
	return pid;
}

/* How a process ended, as sh's $? gives it. */
static int exit_status(int status)
{
	return (status & 0x7f) ? 128 + (status & 0x7f) : (status >> 8) & 0xff;
}

/*
 * micom-attach ARGS: the board's micom-attach (/bin/micom-attach) run with
 * ARGS and waited for: what it printed on its standard output and error,
 * and its status. The parent of a --daemon one ends once the line is set up.
 */
static int cmd_micom_attach(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	int status = 0;
	pid_t pid = start_attach(argv, "/run/command.out", "/run/command.err");

	if (pid < 0 || waitpid(pid, &status, 0) != pid)
		return 127;
	cmd_cat(2, (char *[]) { "cat", "/run/command.out", NULL }, NULL, o, err);
	cmd_cat(2, (char *[]) { "cat", "/run/command.err", NULL }, NULL, err, err);
	return exit_status(status);
}
