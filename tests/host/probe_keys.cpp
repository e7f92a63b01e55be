/*
 * An input device for tests of the input core: key events only, the keys A
 * and B, and a four-entry key table of one byte per entry.
 */
#include <linux/input.h>
#include <linux/module.h>

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("An input device for tests of the input core");

extern "C" {

struct probe_keys_control {
	int event_calls;
	unsigned int last_type, last_code;
};

struct probe_keys_control probe_keys;

static struct input_dev probe_dev;
static u8 probe_keymap[4] = { KEY_A, KEY_B, KEY_A, KEY_RESERVED };
static char probe_name[] = "Probe Keys";
static char probe_phys[] = "probe/input0";

/* As a driver reports: from interrupt context. */
void probe_keys_event(unsigned int type, unsigned int code, int value)
{
	input_event(&probe_dev, type, code, value);
}

EXPORT_SYMBOL(probe_keys);
EXPORT_SYMBOL(probe_keys_event);

} // extern "C"

static int probe_keys_device_event(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	(void)dev, (void)value;
	probe_keys.event_calls++;
	probe_keys.last_type = type;
	probe_keys.last_code = code;
	return 0;
}

static int probe_keys_init(void)
{
	init_input_dev(&probe_dev);
	probe_dev.name = probe_name;
	probe_dev.phys = probe_phys;
	probe_dev.id.bustype = BUS_HOST;
	probe_dev.id.vendor = 1;
	probe_dev.id.product = 2;
	probe_dev.id.version = 3;
	set_bit(EV_KEY, probe_dev.evbit);
	set_bit(KEY_A, probe_dev.keybit);
	set_bit(KEY_B, probe_dev.keybit);
	probe_dev.keycode = probe_keymap;
	probe_dev.keycodesize = 1;
	probe_dev.keycodemax = 4;
	probe_dev.event = probe_keys_device_event;
	input_register_device(&probe_dev);
	return 0;
}

static void probe_keys_exit(void)
{
	input_unregister_device(&probe_dev);
}

module_init(probe_keys_init);
module_exit(probe_keys_exit);
