#include <asm/uaccess.h>
#include <linux/kernel.h>

#include "files/files.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/status.h"

static const char power[][sizeof("NAVI")] = {
	"ON",   /* 0 */
	"OFF",  /* 1 */
	"NAVI", /* 2 */
};

/* Entry 0 stands for a source that is not known; source p uses entry p + 1. */
static const char source[][sizeof("POWER KEY")] = {
	"UNKNOWN",   /* none */
	"POWER KEY", /* 0 */
	"REMOCON",   /* 1 */
	"RESTART",   /* 2 */
	"CRADDLE",   /* 3 */
};

constexpr s32 POWER_SOURCES = ARRAY_SIZE(source) - 1;

/* The first parameter byte of the '4' command, fixed. */
constexpr s8 POWER_4_PARAM = 0x33;

static __cold bool power_source_known(const struct status_entry *entry)
{
	return power_source >= 0 || entry->state != MICOM_WAITING;
}

static const struct micom_query power_query = {
	.prepare = nullptr,
	.code = IRCON_CODE_SOURCE,
	.ticks = 2,
	.done = power_source_known,
	.pretest = true,
};

/*
 * Asks the slave for the power source only as long as none is known. NAVI is
 * shown once: the read that shows it sets the state back to ON.
 */
__cold int power_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start;
	(void)count;
	(void)eof;

	struct status_entry *entry = micom_read_entry(off, data);
	if (!entry)
		return 0;

	if (power_source < 0)
		micom_reply(entry, &power_query);

	/* Sources the table has no text for show as an unknown one. */
	const s32 state = ispoweroff;
	const s32 src = power_source;
	const bool known = src >= 0 && src < POWER_SOURCES;
	const int len = sprintf(page, "%d:%-4s:%c:%s\n", state, power[state], known ? '0' + src : 'X',
	                        source[known ? src + 1 : 0]);

	if (ispoweroff == IRCON_POWER_NAVI)
		ispoweroff = IRCON_POWER_ON;
	return len;
}

/* The value of the '2' command: two bytes taken as decimal digits, unchecked. */
static u16 power_value(s8 tens, s8 units)
{
	return u16((tens - '0') * 10 + (units - '0'));
}

/* One command frame, chosen by the first byte written; at most four bytes a call. */
__cold int power_write(struct file *file, const char __user *buffer, unsigned long count, void *data)
{
	(void)file;

	const struct status_entry *entry = static_cast<const struct status_entry *>(data);
	s8 buf[4];
	const unsigned long len = count <= sizeof(buf) ? count : sizeof(buf);
	const unsigned long received = len - copy_from_user(buf, buffer, len);

	if (received == 0)
		return int(len);

	s8 code, p1 = 0x00, p2 = 0x00;
	switch (buf[0]) {
	case '1':
		code = IRCON_CODE_POWER_1;
		p1 = p2 = IRCON_CONFIRM;
		break;
	case '9':
		code = IRCON_CODE_POWER_9;
		break;
	case '2': {
		if (received < 3)
			return int(len);
		const u16 value = power_value(buf[1], buf[2]);
		code = IRCON_CODE_RESTART;
		p1 = s8(value >> 8);
		p2 = s8(value & 0xFF);
		break;
	}
	case '4':
		code = IRCON_CODE_POWER_4;
		p1 = POWER_4_PARAM;
		break;
	default:
		return int(len);
	}
	ircon_send_packet(entry->port, code, p1, p2);
	return int(len);
}

/* Asks the slave to check the power process; nothing in the module calls it. */
void power_process_check(struct serio *port)
{
	ircon_send_packet(port, IRCON_CODE_CHECK, 0x00, 0x00);
}
