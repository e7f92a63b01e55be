#ifndef MICOM_LINK_FRAME_H
#define MICOM_LINK_FRAME_H

#include <linux/serio.h>
#include <linux/types.h>

/*
 * Every frame on the line is six bytes in both directions: head, code, two
 * parameter bytes, sum, tail. No length, no escaping, no acknowledgement.
 */
constexpr u8 IRCON_HEAD = 0x55;
constexpr u8 IRCON_TAIL = 0xFE;
constexpr u32 IRCON_FRAME_SIZE = 6;

constexpr u8 frame_sum(u8 code, u8 p1, u8 p2)
{
	return u8(code + p1 + p2);
}

static_assert(frame_sum(0xD5, 0x33, 0x00) == 0x08); /* 0x108 keeps its low byte */
static_assert(frame_sum(0xB0, 0x55, 0xFE) == 0x03);
static_assert(frame_sum(u8(s8(-64)), 0, 0) == 0xC0); /* signed or unsigned, the same sum */

/* Message codes, held as signed bytes; every test compares the 8-bit pattern. */
/* clang-format off */
constexpr s8 IRCON_CODE_CHARGER = s8(0xC0);  /* charger query and report */
constexpr s8 IRCON_CODE_USBHOST = s8(0xC1);  /* report, stored only */
constexpr s8 IRCON_CODE_SOURCE = s8(0xC2);   /* power source query and report */
constexpr s8 IRCON_CODE_POWER = s8(0xA2);    /* power report */
constexpr s8 IRCON_CODE_POWER_1 = s8(0xA3);  /* power command '1', with the confirmation byte */
constexpr s8 IRCON_CODE_LBO = s8(0xD0);      /* lbo report */
constexpr s8 IRCON_CODE_POWER_4 = s8(0xD5);  /* power command '4' */
constexpr s8 IRCON_CODE_CHECK = s8(0xE0);    /* power process check; report */
constexpr s8 IRCON_CODE_POWER_9 = s8(0xE2);  /* power command '9' */
constexpr s8 IRCON_CODE_BEEP = s8(0xE4);     /* tone: pitch code, duration code */
constexpr s8 IRCON_CODE_KEELOQ = s8(0xE5);   /* lock code query and status */
constexpr s8 IRCON_CODE_RESTART = s8(0xB0);  /* 16-bit value, high byte first */
constexpr s8 IRCON_CODE_KEY = s8(0x2A);      /* remote key, or power state */
constexpr s8 IRCON_CODE_KEY2 = s8(0x2B);     /* remote key, or NAVI */
/* clang-format on */

#ifndef MICOM_CONFIRM_BYTE
#define MICOM_CONFIRM_BYTE 0x5A
#endif
/* Sent in both parameter bytes of the 0xA3 command; the slave checks it. */
constexpr s8 IRCON_CONFIRM = s8(MICOM_CONFIRM_BYTE);

__near void ircon_send_packet(struct serio *port, s8 code, s8 p1, s8 p2);

#endif
