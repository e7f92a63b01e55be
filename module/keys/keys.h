/*
 * Declares the default key map and the input device's setup.
 */
#ifndef MICOM_KEYS_KEYS_H
#define MICOM_KEYS_KEYS_H

#include <linux/input.h>
#include <linux/types.h>

#include "link/device.h"

extern const u8 ircon_keycode_table[IRCON_KEYS];

int ircon_event(struct input_dev *dev, unsigned int type, unsigned int code, int value);
/* Needs dev->keymap filled first: the key bits come from it. */
__near void ircon_input_register(struct ircon_device *dev);

#endif
