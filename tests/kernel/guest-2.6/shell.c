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

/* sed "s|FROM|TO|": the first FROM of each line replaced by TO (fixed texts, any delimiter). */
static int cmd_sed(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static char from[256], to[256];
	const char *s, *line;
	char delimiter;
	int at = 0, n, i, f = 0, t = 0;

	if (argc != 2 || argv[1][0] != 's' || !argv[1][1] || !in)
		return 1;
	delimiter = argv[1][1];
	for (s = argv[1] + 2; *s && *s != delimiter && f < (int)sizeof(from) - 1; s++)
		from[f++] = *s;
	if (*s++ != delimiter || !f)
		return 1;
	for (; *s && *s != delimiter && t < (int)sizeof(to) - 1; s++)
		to[t++] = *s;
	if (*s != delimiter)
		return 1;
	while ((n = next_line(in, &at, &line)) >= 0) {
		for (i = 0; i + f <= n; i++)
			if (memcmp(line + i, from, f) == 0)
				break;
		if (i + f > n) {
			put(o, line, n);
			continue;
		}
		put(o, line, i);
		put(o, to, t);
		put(o, line + i + f, n - i - f);
	}
	return 0;
}
