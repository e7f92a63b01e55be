#include <asm/uaccess.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "files/files.h"
#include "link/frame.h"
#include "link/status.h"

/*
 * The tone codes: index i of the 25 pitches and of the 25 durations has the
 * code 10 * (i + 1); code 0 stands for a number outside.
 */
constexpr int BEEP_STEPS = 25;
constexpr int BEEP_CODE_STEP = 10;

/* Pitch i in hertz, falling from 5000 to 200: 5000 / (i + 1), but 806 at index 5. */
constexpr s32 BEEP_HZ_TOP = 5000;
constexpr int BEEP_HZ_ODD = 5;
constexpr s32 BEEP_HZ_ODD_HZ = 806;

/* Duration i in milliseconds, rising from 40 to 1000: 40 * (i + 1). */
constexpr s32 BEEP_MSEC_STEP = 40;

/* Room for "0x1388,0x3e8\n" and more; the last byte always stays 0. */
constexpr unsigned long BEEP_TEXT_SIZE = 32;

constexpr s32 beep_hz(int i)
{
	return i == BEEP_HZ_ODD ? BEEP_HZ_ODD_HZ : BEEP_HZ_TOP / (i + 1);
}

static_assert(beep_hz(2) == 1666 && beep_hz(5) == 806 && beep_hz(6) == 714 && beep_hz(BEEP_STEPS - 1) == 200);

/* The nearer of the two pitches that enclose hz; on a tie the higher one. -1: outside. */
static int beep_hz_index(s32 hz)
{
	for (int i = 0; i + 1 < BEEP_STEPS; i++) {
		const s32 high = beep_hz(i), low = beep_hz(i + 1);
		if (high >= hz && hz >= low)
			return (hz - low) < (high - hz) ? i + 1 : i;
	}
	return -1;
}

/* The nearer of the two durations that enclose ms; on a tie the shorter one. -1: outside. */
static int beep_msec_index(s32 ms)
{
	if (ms < BEEP_MSEC_STEP || ms > BEEP_MSEC_STEP * BEEP_STEPS)
		return -1;
	/* From one duration up to halfway to the next, that one's index; past halfway the next's. */
	return (ms - BEEP_MSEC_STEP + BEEP_MSEC_STEP / 2 - 1) / BEEP_MSEC_STEP;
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
__cold int beep_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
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
__cold int restart_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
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
