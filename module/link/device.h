#ifndef MICOM_LINK_DEVICE_H
#define MICOM_LINK_DEVICE_H

#include <linux/input.h>
#include <linux/interrupt.h>
#include <linux/serio.h>
#include <linux/types.h>

constexpr int IRCON_KEYS = 20;
constexpr int IRCON_LOCKCODE_SIZE = 10;

/* ----- The one device record: receive window, key map, input device ----- */
struct ircon_device {
	u8 rx_window[6];
	u8 *rx_window_ptr;
	u32 rx_count;
	/*
	 * The key map; the input core's key-map requests read and change it
	 * in place. One spare entry past it: 2.6's evdev takes one scancode
	 * past keycodemax, and its requests for that one land there, not in
	 * the device's name. The receive path never reads it.
	 */
	s8 keymap[IRCON_KEYS + 1];
	char dev_name[64];
	char dev_phys[32];
	struct input_dev input_device;
};

extern struct ircon_device __ircon;

/* The power states of ispoweroff; a bind sets ON. */
constexpr s32 IRCON_POWER_ON = 0;
constexpr s32 IRCON_POWER_OFF = 1;
constexpr s32 IRCON_POWER_NAVI = 2; /* shown once, then ON again */

/* power_source before the slave has named one. */
constexpr s32 IRCON_SOURCE_NONE = -1;

/* lockcode_state: the raw code bytes are being captured, not frames. */
constexpr u32 IRCON_LOCKCODE_IDLE = 0;
constexpr u32 IRCON_LOCKCODE_CAPTURING = 1;

/* Written by the receiver in interrupt context, read by the file handlers. */
extern s32 ispoweroff;
extern s32 power_source;
extern u32 lockcode_state;
extern u8 lockcode_pos;
extern u8 lockcode_buf[IRCON_LOCKCODE_SIZE];

irqreturn_t ircon_interrupt(struct serio *port, unsigned char data, unsigned int flags, struct pt_regs *regs);

#endif
