#include <asm/uaccess.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "files/files.h"
#include "link/frame.h"
#include "link/status.h"

/* Pitches in hertz, falling; the code of index i is 10 * (i + 1). */
/* clang-format off */
static const s32 hz_table[] = {
	5000, 2500, 1666, 1250, 1000, /*  0 ..  4 */
	806,  714,  625,  555,  500,  /*  5 ..  9 */
	454,  416,  384,  357,  333,  /* 10 .. 14 */
	312,  294,  277,  263,  250,  /* 15 .. 19 */
	238,  227,  217,  208,  200,  /* 20 .. 24 */
};

/* Durations in milliseconds, rising in steps of 40. */
static const s32 msec_table[] = {
	40,  80,  120, 160, 200, /*  0 ..  4 */
	240, 280, 320, 360, 400, /*  5 ..  9 */
	440, 480, 520, 560, 600, /* 10 .. 14 */
	640, 680, 720, 760, 800, /* 15 .. 19 */
	840, 880, 920, 960, 1000, /* 20 .. 24 */
};
/* clang-format on */

/* Both tables have one entry a code; code 0 stands for a number outside. */
constexpr int BEEP_STEPS = 25;
constexpr int BEEP_CODE_STEP = 10;

static_assert(ARRAY_SIZE(hz_table) == BEEP_STEPS && ARRAY_SIZE(msec_table) == BEEP_STEPS);

/* Room for "0x1388,0x3e8\n" and more; the last byte always stays 0. */
constexpr unsigned long BEEP_TEXT_SIZE = 32;

/* The nearer of the two entries that enclose hz; on a tie the higher pitch. -1: outside. */
static int beep_hz_index(s32 hz)
{
	for (int i = 0; i + 1 < BEEP_STEPS; i++) {
		if (hz_table[i] >= hz && hz >= hz_table[i + 1])
			return (hz - hz_table[i + 1]) < (hz_table[i] - hz) ? i + 1 : i;
	}
	return -1;
}

/* The nearer of the two entries that enclose ms; on a tie the shorter. -1: outside. */
static int beep_msec_index(s32 ms)
{
	for (int i = 0; i + 1 < BEEP_STEPS; i++) {
		if (msec_table[i] <= ms && ms <= msec_table[i + 1])
			return (msec_table[i] - ms) < (ms - msec_table[i + 1]) ? i + 1 : i;
	}
	return -1;
}

static s8 beep_code(int index)
{
	return s8(u8(BEEP_CODE_STEP * (index + 1)));
}

/* Copies the written text into a zeroed buffer; bytes past its room are not looked at. */
static void beep_take_text(char *text, const char __user *buffer, unsigned long count)
{
	const unsigned long n = count < BEEP_TEXT_SIZE ? count : BEEP_TEXT_SIZE - 1;

	memset(text, 0, BEEP_TEXT_SIZE);
	copy_from_user(text, buffer, n);
}

/* "pitch,duration": sends the codes of the nearest table entries. */
int beep_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
{
	(void)file;

	const struct status_entry *entry = static_cast<const struct status_entry *>(data);
	char text[BEEP_TEXT_SIZE];
	beep_take_text(text, buffer, count);

	char *p = text;
	const char *field = strsep(&p, ",");
	const s32 hz = s32(simple_strtoul(field, nullptr, 0));

	/*
	 * The duration is the rest after the comma, later commas and all.
	 * Without a comma there is none: nothing is sent.
	 */
	if (!p)
		return int(count);
	const s32 ms = s32(simple_strtoul(p, nullptr, 0));

	ircon_send_packet(entry->port, IRCON_CODE_BEEP, beep_code(beep_hz_index(hz)),
	                  beep_code(beep_msec_index(ms)));
	return int(count);
}

/* One number; its low 16 bits go to the slave, high byte first. Zero sends nothing. */
int restart_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
{
	(void)file;

	const struct status_entry *entry = static_cast<const struct status_entry *>(data);
	char text[BEEP_TEXT_SIZE];
	beep_take_text(text, buffer, count);

	const u16 value = u16(simple_strtoul(text, nullptr, 0));

	if (value == 0)
		return int(count);
	ircon_send_packet(entry->port, IRCON_CODE_RESTART, s8(value >> 8), s8(value & 0xFF));
	return int(count);
}
