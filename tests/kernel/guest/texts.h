/*
 * What the files of /proc/driver may give and take, for the stress of both
 * guests: the present-day ones (stress.c, on glibc) and Linux 2.6.11's
 * (guest-2.6/stress.c, on nolibc). Only strcmp, strncmp, strlen and memcmp
 * are used, which both have.
 */
#ifndef MICOM_GUEST_TEXTS_H
#define MICOM_GUEST_TEXTS_H

static const char *const charger_text[] = {
	"DC charger is plugged in and battery is charging",
	"DC charger is plugged in and battery is fully charged",
	"Unknown",
	"No DC charger, operating with battery",
};

/* A number as strtol reads one in base 10; where it ends in *end (t when there is none). */
static long text_number(const char *t, const char **end)
{
	const char *s = t;
	int negative;
	long v = 0;

	while (*s == ' ' || (*s >= '\t' && *s <= '\r'))
		s++;
	negative = *s == '-';
	if (*s == '-' || *s == '+')
		s++;
	if (*s < '0' || *s > '9') {
		*end = t;
		return 0;
	}
	while (*s >= '0' && *s <= '9')
		v = v * 10 + (*s++ - '0');
	*end = s;
	return negative ? -v : v;
}

/* Whether t begins with v in decimal, as printf's %ld writes it; where that ends in *end. */
static int text_starts_with_number(const char *t, long v, const char **end)
{
	char digits[24];
	int i = sizeof digits;
	unsigned long u = v < 0 ? -(unsigned long)v : (unsigned long)v;

	do {
		digits[--i] = '0' + u % 10;
		u /= 10;
	} while (u);
	if (v < 0)
		digits[--i] = '-';
	if (strncmp(t, digits + i, sizeof digits - i) != 0)
		return 0;
	*end = t + (sizeof digits - i);
	return 1;
}

/* "N:TEXT\n" as the module prints it, TEXT the one of status N (Unknown past 3). */
static int charger_ok(const char *t)
{
	const char *end, *want;
	long v = text_number(t, &end);
	size_t n;

	if (end == t || *end != ':' || !text_starts_with_number(t, v, &end))
		return 0;
	want = charger_text[v >= 0 && v <= 3 ? v : 2];
	n = strlen(want);
	return *end == ':' && strncmp(end + 1, want, n) == 0 && strcmp(end + 1 + n, "\n") == 0;
}

static int power_ok(const char *t)
{
	static const char *const state[] = { "0:ON  :", "1:OFF :", "2:NAVI:" };
	static const char *const source[] = { "X:UNKNOWN\n", "0:POWER KEY\n", "1:REMOCON\n", "2:RESTART\n",
		                              "3:CRADDLE\n" };

	for (int i = 0; i < 3; i++) {
		if (strncmp(t, state[i], 7) != 0)
			continue;
		for (int j = 0; j < 5; j++)
			if (strcmp(t + 7, source[j]) == 0)
				return 1;
	}
	return 0;
}

static int lbo_ok(const char *t)
{
	const char *end;

	if (strcmp(t, "unknown\n") == 0)
		return 1;
	text_number(t, &end);
	return end != t && *end == '\0';
}

/* The slave's lock code in the stress: none (FF), or status 00 and these nine bytes. */
static const unsigned char lock_code[9] = { 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99 };

/*
 * Status 00 with the code or, where no answer came, nine zeros; status FF
 * (no code) with the bytes that an earlier read left, which were one of
 * those two as well.
 */
static int keeloq_ok(const unsigned char *b, size_t n)
{
	static const unsigned char zeros[9];

	if (n != 10 || (b[0] != 0x00 && b[0] != 0xFF))
		return 0;
	return memcmp(b + 1, lock_code, 9) == 0 || memcmp(b + 1, zeros, 9) == 0;
}

/*
 * Whether t is the slave's frames from byte o of one on (0: from its head),
 * the code bytes after a lock code answer.
 */
static inline int frames_fit(const unsigned char *t, size_t m, size_t o)
{
	for (size_t j = 0; j < m; j++) {
		const size_t at = (j + o) % 6;
		if ((at == 0 && t[j] != 0x55) || (at == 5 && t[j] != 0xFE))
			return 0;
		if (at != 0 || j + 5 >= m)
			continue;
		if (((t[j + 1] + t[j + 2] + t[j + 3]) & 0xFF) != t[j + 4])
			return 0;
		if (t[j + 1] == 0xE5 && t[j + 3] == 0x00)
			return memcmp(t + j + 6, lock_code, m - (j + 6)) == 0;
	}
	return 1;
}

static inline int slave_stream_ok(const unsigned char *t, size_t m)
{
	/* From inside a lock code answer's code bytes, then frames. */
	for (size_t s = 1; s <= 9 && s <= m; s++)
		if (memcmp(t, lock_code + 9 - s, s) == 0 && frames_fit(t + s, m - s, 0))
			return 1;
	for (size_t o = 0; o < 6; o++)
		if (frames_fit(t, m, o))
			return 1;
	return 0;
}

/*
 * A lock code record that a bind change may have cut: the kernel drops what
 * the line brings while no driver is bound, and a capture under way goes on
 * across the unbind and the next bind (neither touches it), taking the bytes
 * that come after the gap as code bytes. Status 00, the code's first K bytes,
 * then bytes as the slave sends them from some point of its stream on: its
 * frames, six bytes from head 55 to tail FE with the sum of the three between
 * (of which the gap may have taken the start), and after a lock code answer
 * the code bytes. Status FF (no code) shows the code bytes that the read
 * before left, those of a cut record among them.
 */
static inline int keeloq_cut_ok(const unsigned char *b, size_t n)
{
	if (n != 10 || (b[0] != 0x00 && b[0] != 0xFF))
		return 0;
	for (size_t k = 0; k < 9 && (k == 0 || b[k] == lock_code[k - 1]); k++)
		if (slave_stream_ok(b + 1 + k, 9 - k))
			return 1;
	return 0;
}

/* Whether the N bytes at t, followed by a 0, are one of the texts that file NAME gives. */
static int text_ok(const char *name, const char *t, size_t n)
{
	if (strcmp(name, "keeloq") == 0)
		return keeloq_ok((const unsigned char *)t, n);
	if (strlen(t) != n)
		return 0;
	if (strcmp(name, "charger") == 0)
		return charger_ok(t);
	if (strcmp(name, "power") == 0)
		return power_ok(t);
	if (strcmp(name, "lbo") == 0)
		return lbo_ok(t);
	if (strcmp(name, "usbhost") == 0)
		return strcmp(t, "1:ON\n") == 0 || strcmp(t, "0:OFF\n") == 0;
	if (strcmp(name, "productname") == 0)
		return n >= 3 && t[0] == '[' && t[n - 2] == ']' && t[n - 1] == '\n';
	return 0;
}

struct file_command {
	const char *file, *text;
	long taken; /* what the file takes of it */
};

/* The writers' commands: valid ones, and what each file takes of them. */
static const struct file_command file_commands[] = {
	{ "beep", "1000,200", 8 },
	{ "beep", "440,100\n", 8 },
	{ "restart", "300", 3 },
	{ "restart", "0x1234\n", 7 },
	{ "power", "4", 1 },
	{ "power", "215\n", 4 },
	{ "charger", "0123456789", 4 },
	{ "lbo", "ab", 2 },
	{ "usbhost", "1\n", 2 },
	{ "usbhost", "0", 1 },
	{ "productname", "Skelvane", 8 },
};

#endif
