#include <asm/bitops.h>
#include <linux/input.h>

#include "keys/keys.h"

/* The default key map: entry i serves the remote key byte 0x1D + i. */
const u8 ircon_keycode_table[IRCON_KEYS] = {
	KEY_RESERVED,  /* 0x1D */
	KEY_F9,        /* 0x1E */
	KEY_UP,        /* 0x1F */
	KEY_F10,       /* 0x20 */
	KEY_LEFT,      /* 0x21 */
	KEY_ENTER,     /* 0x22 */
	KEY_RIGHT,     /* 0x23 */
	KEY_F4,        /* 0x24 */
	KEY_DOWN,      /* 0x25 */
	KEY_TAB,       /* 0x26 */
	KEY_F6,        /* 0x27 */
	KEY_F2,        /* 0x28 */
	KEY_LEFTMETA,  /* 0x29 */
	KEY_F7,        /* 0x2A */
	KEY_ESC,       /* 0x2B */
	KEY_RIGHTMETA, /* 0x2C */
	KEY_COMPOSE,   /* 0x2D */
	KEY_F5,        /* 0x2E */
	KEY_MUTE,      /* 0x2F */
	KEY_RESERVED,  /* 0x30 */
};

/* The highest code that the device announces; 0 is no key. */
constexpr u8 IRCON_KEY_LAST = 249;

/* Events sent to the device (none are expected) are ignored. */
int ircon_event(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	(void)dev;
	(void)type;
	(void)code;
	(void)value;
	return 0;
}

/*
 * Process context, a step of bind after the port is open: the input device
 * takes the record's own key map as its key table, so that user space can
 * change it and the receiver follows the change at once.
 */
__cold void ircon_input_register(struct ircon_device *dev)
{
	struct input_dev *input = &dev->input_device;

	init_input_dev(input);

	input->id.bustype = BUS_RS232;
	input->id.vendor = 0;
	input->id.product = 0;
	input->id.version = 0;
	input->event = ircon_event;
	input->evbit[0] = 1UL << EV_KEY;
	input->name = dev->dev_name;
	input->phys = dev->dev_phys;
	input->keycode = dev->keymap;
	input->keycodesize = 1;
	input->keycodemax = IRCON_KEYS;
	input->private_ = dev;

	/*
	 * Codes 1 to IRCON_KEY_LAST get their bit; 0 and the codes above none.
	 * The spare entry past the map, cleared by the bind, is among them and
	 * gets none.
	 */
	for (const s8 code : dev->keymap) {
		const u8 k = u8(code);
		if (u8(k - 1) < IRCON_KEY_LAST)
			set_bit(k, input->keybit);
	}

	input_register_device(input);
}
