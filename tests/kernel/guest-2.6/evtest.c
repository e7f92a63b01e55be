/*
 * The remote's input device as evtest shows it, for the 2.6.11 guest (the
 * shell guest's events_start, events_stop and evtest's description):
 *   events_start         the remote's event device opened, what was pending read
 *   events_stop N        until N reports have come: "-- events" and each
 *                        event as evtest prints it, without its time
 *   evtest_describe      the device's version, id, name and events, as evtest
 *                        prints them before it starts testing
 * Names are those of the event types and codes the remote may send. What
 * 2.6.11's evdev cannot say as later ones do is said so in its place.
 *
 * Part of scenarios.c's one translation unit, after stress.c (open_remote).
 */
#include <linux/input-event-codes.h>

#define EVIOCGVERSION_     (0x40000000U | (4 << 16) | ('E' << 8) | 0x01)
#define EVIOCGID_          (0x40000000U | (8 << 16) | ('E' << 8) | 0x02)
#define EVIOCGBIT_(t, len) (0x40000000U | ((len) << 16) | ('E' << 8) | (0x20 + (t)))
#define EVIOCGPROP_(len)   (0x40000000U | ((len) << 16) | ('E' << 8) | 0x09)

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
	struct event ev[64];
	int i;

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
	static struct text shown;
	const long end = micros() + 30000000L;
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
	else
		return 0;
	return 1;
}
