/*
 * The remote's input device as evtest shows it, for the 2.6.11 guest (the
 * shell guest's events_start, events_stop and evtest's description):
 *   events_start         the remote's event device opened, what was pending read
 *   events_stop N        until N reports have come: "-- events" and each
 *                        event as evtest prints it, without its time
 *   evtest_describe      the device's version, id, name and events, as evtest
 *                        prints them before it starts testing
 *   device               $device and $n: the remote's event device and its number
 * and input-kbd [-f FILE] N, the key map of /dev/input/eventN as input-kbd
 * prints it, and set from FILE, through evdev's own ioctls.
 * Names are those of the event types and codes the remote may send. What
 * 2.6.11's evdev cannot say as later ones do is said so in its place.
 *
 * Part of scenarios.c's one translation unit, after stress.c (open_remote, open_remote_node).
 */
#include <linux/input-event-codes.h>

#define EVIOCGVERSION_     (0x40000000U | (4 << 16) | ('E' << 8) | 0x01)
#define EVIOCGID_          (0x40000000U | (8 << 16) | ('E' << 8) | 0x02)
#define EVIOCGBIT_(t, len) (0x40000000U | ((len) << 16) | ('E' << 8) | (0x20 + (t)))
#define EVIOCGPROP_(len)   (0x40000000U | ((len) << 16) | ('E' << 8) | 0x09)
#define EVIOCGKEYCODE_     (0x40000000U | (8 << 16) | ('E' << 8) | 0x04)
#define EVIOCSKEYCODE_     (0x80000000U | (8 << 16) | ('E' << 8) | 0x04)
#define EVIOCGPHYS_(len)   (0x40000000U | ((len) << 16) | ('E' << 8) | 0x07)
#define EVIOCGUNIQ_(len)   (0x40000000U | ((len) << 16) | ('E' << 8) | 0x08)

#define NAMED(code)                                                                                          \
	{                                                                                                    \
		code, #code                                                                                  \
	}

static const struct name {
	int code;
	const char *name;
} type_names[] = { NAMED(EV_SYN), NAMED(EV_KEY), NAMED(EV_REL), NAMED(EV_ABS),
	           NAMED(EV_MSC), NAMED(EV_LED), NAMED(EV_SND), NAMED(EV_REP) },
  key_names[] = { NAMED(KEY_ESC),       NAMED(KEY_TAB),    NAMED(KEY_ENTER), NAMED(KEY_F2),
	          NAMED(KEY_F4),        NAMED(KEY_F5),     NAMED(KEY_F6),    NAMED(KEY_F7),
	          NAMED(KEY_F9),        NAMED(KEY_F10),    NAMED(KEY_UP),    NAMED(KEY_LEFT),
	          NAMED(KEY_RIGHT),     NAMED(KEY_DOWN),   NAMED(KEY_MUTE),  NAMED(KEY_LEFTMETA),
	          NAMED(KEY_RIGHTMETA), NAMED(KEY_COMPOSE) };

static const char *name_of(const struct name *names, int count, int code)
{
	int i;

	for (i = 0; i < count; i++)
		if (names[i].code == code)
			return names[i].name;
	return "?";
}

#define TYPE_NAME(t) name_of(type_names, sizeof(type_names) / sizeof(type_names[0]), t)
#define KEY_NAME(c)  name_of(key_names, sizeof(key_names) / sizeof(key_names[0]), c)

static int events_fd = -1;

static void events_start(void)
{
	static struct text sent;
	struct event ev[64];
	int i;

	/* What the slave sends from here on is the events' premise. */
	slave_sent(&sent);

	for (i = 0; i < 300 && (events_fd = open_remote()) < 0; i++)
		sleep_ms(100);
	if (events_fd < 0) {
		out("gave up waiting for: remote_events\n");
		return;
	}
	while (read(events_fd, ev, sizeof(ev)) > 0)
		;
}

static void events_stop(int reports)
{
	static struct text shown, sent;
	const long end = micros() + 30000000L;
	const int before = lines_of(&scenario);
	int seen = 0;

	shown.length = 0;
	while (events_fd >= 0 && seen < reports && micros() < end) {
		struct event ev[64];
		long n;
		int i;

		if (wait_readable(events_fd, 100000) <= 0)
			continue;
		n = read(events_fd, ev, sizeof(ev));
		for (i = 0; i < n / (long)sizeof(ev[0]); i++) {
			if (ev[i].type == EV_SYN && ev[i].code == SYN_REPORT) {
				puts_(&shown, "Event: -------------- SYN_REPORT ------------\n");
				seen++;
				continue;
			}
			puts_(&shown, "Event: type ");
			put_number(&shown, ev[i].type);
			puts_(&shown, " (");
			puts_(&shown, TYPE_NAME(ev[i].type));
			puts_(&shown, "), code ");
			put_number(&shown, ev[i].code);
			puts_(&shown, " (");
			puts_(&shown, ev[i].type == EV_KEY ? KEY_NAME(ev[i].code) : "?");
			puts_(&shown, "), value ");
			put_number(&shown, ev[i].value);
			puts_(&shown, "\n");
		}
	}
	if (seen < reports)
		out("gave up waiting for: the reports\n");
	close(events_fd);
	events_fd = -1;
	out("-- events\n");
	out_n(shown.data, shown.length);
	/*
	 * The events rest on the slave having sent the remote's frames: where
	 * they differ and its log shows no frame since events_start, the
	 * premise did not hold.
	 */
	if (!step_differs(before))
		return;
	slave_sent(&sent);
	if (!sent.length)
		premise_unmet(before,
		              (const char *const[]) {
		                      "events: the slave sent nothing since the device was opened", NULL });
}

/* $device and $n: the remote's event device, found by its name, and its number. */
static void find_device(void)
{
	const int fd = open_remote_node(device_path);

	device_number[0] = 0;
	if (fd < 0) {
		device_path[0] = 0;
		out("gave up waiting for: remote_events\n");
		return;
	}
	close(fd);
	strcpy(device_number, device_path + strlen("/dev/input/event"));
}

/* V in hexadecimal, in DIGITS digits at least. */
static void put_hex(struct text *t, unsigned long v, int digits)
{
	static const char hex[] = "0123456789abcdef";
	char room[16];
	int n = 0, shift = 28;

	while (shift > 0 && !(v >> shift) && shift >= 4 * digits)
		shift -= 4;
	for (; shift >= 0; shift -= 4)
		room[n++] = hex[(v >> shift) & 15];
	put(t, room, n);
}

/* A number as the map file holds it, 0x... or decimal, as %i reads it; the text after it at *end. */
static unsigned int parse_number(const char *s, const char **end)
{
	unsigned int v = 0, base = 10;

	while (*s == ' ')
		s++;
	if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
		base = 16;
		s += 2;
	}
	*end = s;
	for (;; s++) {
		unsigned int d;

		if (*s >= '0' && *s <= '9')
			d = *s - '0';
		else if (base == 16 && *s >= 'a' && *s <= 'f')
			d = *s - 'a' + 10;
		else if (base == 16 && *s >= 'A' && *s <= 'F')
			d = *s - 'A' + 10;
		else
			break;
		v = v * base + d;
		*end = s + 1;
	}
	return v;
}

/* A map entry as input-kbd prints it: "0x%04x = %3d  # NAME"; its table names no key ("???"). */
static void put_entry(struct text *o, const char *prefix, unsigned int scancode, unsigned int keycode)
{
	puts_(o, prefix);
	puts_(o, "0x");
	put_hex(o, scancode, 4);
	puts_(o, " = ");
	if (keycode < 100)
		puts_(o, " ");
	if (keycode < 10)
		puts_(o, " ");
	put_number(o, keycode);
	puts_(o, "  # ???\n");
}

/*
 * 2.6.11's evdev also writes that scancode: a write there must change
 * neither the device's name nor its map's SIZE entries, whatever lies
 * after the map. The entry is written and put back; what changed is said
 * after the map's line, which makes the scenario's text differ.
 */
static void spare_write_check(int fd, int size, unsigned int spare, struct text *o)
{
	static unsigned int before[1024];
	char name[64] = "", name_after[64] = "";
	unsigned int entry[2];
	int i, changed = 0;

	ioctl(fd, EVIOCGNAME_(sizeof(name)), name);
	for (i = 0; i < size; i++) {
		entry[0] = i;
		entry[1] = 0;
		ioctl(fd, EVIOCGKEYCODE_, entry);
		before[i] = entry[1];
	}
	entry[0] = size;
	entry[1] = spare == KEY_ESC ? KEY_TAB : KEY_ESC;
	if (ioctl(fd, EVIOCSKEYCODE_, entry) < 0)
		return;
	ioctl(fd, EVIOCGNAME_(sizeof(name_after)), name_after);
	for (i = 0; i < size; i++) {
		entry[0] = i;
		entry[1] = 0;
		changed += ioctl(fd, EVIOCGKEYCODE_, entry) < 0 || entry[1] != before[i];
	}
	entry[0] = size;
	entry[1] = spare;
	ioctl(fd, EVIOCSKEYCODE_, entry);
	if (strcmp(name, name_after) != 0) {
		puts_(o, "a write of scancode ");
		put_number(o, size);
		puts_(o, " changed the device's name: \"");
		puts_(o, name);
		puts_(o, "\" became \"");
		for (i = 0; name_after[i]; i++)
			put(o, name_after[i] >= 0x20 && name_after[i] < 0x7f ? &name_after[i] : "?", 1);
		puts_(o, "\"\n");
	}
	if (changed) {
		puts_(o, "a write of scancode ");
		put_number(o, size);
		puts_(o, " changed ");
		put_number(o, changed);
		puts_(o, " entries of the map\n");
	}
}

/* One of the device's texts (name, phys, uniq) as input-kbd shows it, where the device has it. */
static void put_device_text(struct text *o, int fd, unsigned int request, const char *label)
{
	char buffer[64];
	const int rc = ioctl(fd, request, buffer);

	if (rc < 0)
		return;
	puts_(o, label);
	put(o, buffer, strnlen(buffer, rc));
	puts_(o, "\"\n");
}

/*
 * input-kbd [-f FILE] N: /dev/input/eventN, its id, name, phys, uniq (where
 * there is one) and event types (input-kbd's table of their names is empty:
 * "(null)"), then its key map as EVIOCGKEYCODE gives it, scancode by
 * scancode from 0 until the first it refuses, in entries of 64 (2.6.11's
 * evdev answers one scancode too many: below); with -f, the
 * map's size, then each "SCANCODE = KEYCODE" line of FILE set through
 * EVIOCSKEYCODE. 2.6.11's evdev (version 1.0.0) takes the first keycode
 * ioctls, a scancode and a keycode as two ints, which input-kbd uses for
 * such a version.
 */
static int cmd_input_kbd(int argc, char **argv, const struct text *in, struct text *o, struct text *err)
{
	static const struct name bus_names[] = { { 0x01, "BUS_PCI" },     { 0x03, "BUS_USB" },
		                                 { 0x06, "BUS_VIRTUAL" }, { 0x10, "BUS_ISA" },
		                                 { 0x11, "BUS_I8042" },   { 0x12, "BUS_XTKBD" },
		                                 { 0x13, "BUS_RS232" },   { 0x14, "BUS_GAMEPORT" },
		                                 { 0x15, "BUS_PARPORT" }, { 0x19, "BUS_HOST" } };
	static struct text file;
	static unsigned int keycodes[1024];
	const char *map_file = NULL, *line;
	char path[32] = "/dev/input/event";
	unsigned short id[4];
	unsigned char types[4];
	unsigned int entry[2];
	int fd, size, keys = 0, i, rc, at = 0, n, past = 0;

	if (argc == 4 && strcmp(argv[1], "-f") == 0)
		map_file = argv[2];
	else if (argc != 2)
		return 1;
	strncpy(path + 16, argv[argc - 1], sizeof(path) - 17);
	fd = open(path, O_RDONLY, 0);
	if (fd < 0) {
		puts_(err, "open ");
		puts_(err, path);
		puts_(err, ": ");
		puts_(err, error_text(errno));
		puts_(err, "\n");
		return 1;
	}
	puts_(o, path);
	puts_(o, "\n");
	if (!map_file) {
		if (ioctl(fd, EVIOCGID_, id) >= 0) {
			const char *bus = name_of(bus_names, sizeof(bus_names) / sizeof(bus_names[0]), id[0]);

			puts_(o, "   bustype : ");
			puts_(o, strcmp(bus, "?") == 0 ? "(null)" : bus);
			puts_(o, "\n   vendor  : 0x");
			put_hex(o, id[1], 1);
			puts_(o, "\n   product : 0x");
			put_hex(o, id[2], 1);
			puts_(o, "\n   version : ");
			put_number(o, id[3]);
			puts_(o, "\n");
		}
		put_device_text(o, fd, EVIOCGNAME_(64), "   name    : \"");
		put_device_text(o, fd, EVIOCGPHYS_(64), "   phys    : \"");
		put_device_text(o, fd, EVIOCGUNIQ_(64), "   uniq    : \"");
		memset(types, 0, sizeof(types));
		rc = ioctl(fd, EVIOCGBIT_(0, sizeof(types)), types);
		if (rc >= 0) {
			puts_(o, "   bits ev :");
			for (i = 0; i < rc * 8 && i < EV_MAX; i++)
				if (types[i / 8] & (1 << (i % 8)))
					puts_(o, " (null)");
			puts_(o, "\n");
		}
		puts_(o, "\n");
	}
	for (size = 0; size < (int)(sizeof(keycodes) / sizeof(keycodes[0])); size++) {
		entry[0] = size;
		entry[1] = 0;
		if (ioctl(fd, EVIOCGKEYCODE_, entry) < 0)
			break;
		keycodes[size] = entry[1];
		keys += entry[1] != KEY_RESERVED;
	}
	if (!keys) {
		puts_(err, "no keymap\n");
		close(fd);
		return 1;
	}
	/*
	 * 2.6.11's evdev takes one scancode past the device's key map (it
	 * refuses scancode > keycodemax, later ones scancode >= keycodemax) and
	 * answers it with what lies after the map: the last scancode that it
	 * took is not the device's, and the map's line says so in its place.
	 */
	if (size) {
		past = 1;
		size--;
		keys -= keycodes[size] != KEY_RESERVED;
		puts_(o, "2.6.11 differs: its evdev takes a scancode one past the key map and answers it "
		         "with the module's spare entry after the map (");
		put_entry(o, "", size, keycodes[size]);
		o->length -= strlen("  # ???\n");
		puts_(o, "), left out: ");
	}
	puts_(o, "map: ");
	put_number(o, keys);
	puts_(o, " keys, size: ");
	put_number(o, size);
	puts_(o, "/");
	put_number(o, (size / 64 + 1) * 64);
	puts_(o, "\n");
	if (past && !map_file)
		spare_write_check(fd, size, keycodes[size], o);
	if (!map_file) {
		for (i = 0; i < size; i++)
			if (keycodes[i] != KEY_RESERVED)
				put_entry(o, "", i, keycodes[i]);
		close(fd);
		return 0;
	}
	file.length = 0;
	if (cmd_cat(2, (char *[]) { "cat", (char *)map_file, NULL }, NULL, &file, err)) {
		close(fd);
		return 1;
	}
	while ((n = next_line(&file, &at, &line)) >= 0) {
		static char one[128];
		const char *end, *start = one;

		if (n && line[n - 1] == '\n')
			n--;
		if (n >= (int)sizeof(one))
			n = sizeof(one) - 1;
		memcpy(one, line, n);
		one[n] = 0;
		entry[0] = parse_number(one, &end);
		while (*end == ' ')
			end++;
		if (end == start || *end++ != '=')
			continue;
		start = end;
		entry[1] = parse_number(start, &end);
		if (end == start)
			continue;
		if (ioctl(fd, EVIOCSKEYCODE_, entry) < 0) {
			puts_(err, "ioctl EVIOCSKEYCODE: ");
			puts_(err, error_text(errno));
			puts_(err, "\n");
			continue;
		}
		put_entry(o, "set: ", entry[0], entry[1]);
	}
	close(fd);
	return 0;
}

static void evtest_describe(void)
{
	unsigned int version = 0;
	unsigned short id[4] = { 0, 0, 0, 0 };
	unsigned char types[4] = { 0 }, codes[KEY_MAX / 8 + 1], properties[4];
	char name[64] = "", room[24];
	int type, code;

	if (events_fd < 0)
		return;
	ioctl(events_fd, EVIOCGVERSION_, &version);
	if (version == 0x010001) {
		out("Input driver version is 1.0.1\n");
	} else {
		out("2.6.11 differs: its evdev's version is ");
		out(number(room, version >> 16));
		out(".");
		out(number(room, (version >> 8) & 0xff));
		out(".");
		out(number(room, version & 0xff));
		out("\n");
	}
	ioctl(events_fd, EVIOCGID_, id);
	{
		static const char *const fields[] = { "bus 0x", " vendor 0x", " product 0x", " version 0x" };
		static const char hex[] = "0123456789abcdef";
		int i;

		out("Input device ID: ");
		for (i = 0; i < 4; i++) {
			char digits[8];
			int n = 0, v = id[i], shift;

			for (shift = 12; shift > 0 && !(v >> shift); shift -= 4)
				;
			for (; shift >= 0; shift -= 4)
				digits[n++] = hex[(v >> shift) & 15];
			digits[n] = 0;
			out(fields[i]);
			out(digits);
		}
		out("\n");
	}
	ioctl(events_fd, EVIOCGNAME_(sizeof(name)), name);
	out("Input device name: \"");
	out(name);
	out("\"\nSupported events:\n");
	ioctl(events_fd, EVIOCGBIT_(0, sizeof(types)), types);
	for (type = 0; type < 32; type++) {
		if (!(types[type / 8] & (1 << (type % 8))))
			continue;
		out("  Event type ");
		out(number(room, type));
		out(" (");
		out(TYPE_NAME(type));
		out(")\n");
		if (type == EV_SYN)
			continue;
		memset(codes, 0, sizeof(codes));
		ioctl(events_fd, EVIOCGBIT_(type, sizeof(codes)), codes);
		for (code = 0; code <= KEY_MAX; code++) {
			if (!(codes[code / 8] & (1 << (code % 8))))
				continue;
			out("    Event code ");
			out(number(room, code));
			out(" (");
			out(type == EV_KEY ? KEY_NAME(code) : "?");
			out(")\n");
		}
	}
	if (ioctl(events_fd, EVIOCGPROP_(sizeof(properties)), properties) < 0)
		out("2.6.11 differs: its evdev has no input properties (EVIOCGPROP)\n");
	else
		out("Properties:\n");
	close(events_fd);
	events_fd = -1;
}

static int events_step(const char *line, char *arg)
{
	if (strcmp(line, "events_start") == 0)
		events_start();
	else if (strcmp(line, "events_stop") == 0)
		events_stop(atol(arg));
	else if (strcmp(line, "evtest_describe") == 0)
		evtest_describe();
	else if (strcmp(line, "device") == 0)
		find_device();
	else
		return 0;
	return 1;
}
