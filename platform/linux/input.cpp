/*
 * The input core of the board's generation on the kernel's. A platform
 * device is embedded in its driver's record, and the kernel's core wants
 * devices that it allocates itself; so each registered platform device has
 * a bridge to a kernel device, linked into the device's list of handles,
 * and the device itself is on the list of registered devices. The kernel's
 * device takes the platform device's key table as its own, so the kernel's
 * key-map requests read and change the driver's table in place.
 */
#include <asm/bitops.h>
#include <linux/input.h>

#include "internal.h"

struct input_bridge {
	struct list_head d_node; /* on the platform device's h_list */
	struct input_dev *dev;
	struct lk_input_dev *kernel_dev;
	bool unsynced;
};

/* The registered platform devices, by their node. */
static LIST_HEAD(input_dev_list);

/* Receive interrupts of ports running now; with the module's one processor, 0 or 1. */
static int input_interrupts;

/* Registration runs in one process at a time, holding the module. */
static struct input_bridge *input_bridge_being_registered;

static struct input_bridge *input_bridge_of(struct input_dev *dev)
{
	if (list_empty(&dev->h_list))
		return nullptr;
	return container_of(dev->h_list.next, struct input_bridge, d_node);
}

static void input_copy_codes(struct lk_input_dev *kernel_dev, unsigned int type, const unsigned long *bits,
                             unsigned int max)
{
	for (unsigned int code = 0; code <= max; code++) {
		if (test_bit(code, bits))
			lk_input_set_bit(kernel_dev, type, code);
	}
}

static void input_copy_bits(struct lk_input_dev *kernel_dev, const struct input_dev *dev)
{
	for (unsigned int type = 0; type <= EV_MAX; type++) {
		if (test_bit(type, dev->evbit))
			lk_input_set_bit(kernel_dev, type, -1);
	}
	input_copy_codes(kernel_dev, EV_KEY, dev->keybit, KEY_MAX);
	input_copy_codes(kernel_dev, EV_REL, dev->relbit, REL_MAX);
	input_copy_codes(kernel_dev, EV_MSC, dev->mscbit, MSC_MAX);
	input_copy_codes(kernel_dev, EV_LED, dev->ledbit, LED_MAX);
	input_copy_codes(kernel_dev, EV_SND, dev->sndbit, SND_MAX);
}

static bool input_register_kernel_device(struct input_dev *dev);

/* Process context. The device must have been prepared with init_input_dev. */
extern "C" void input_register_device(struct input_dev *dev)
{
	const bool released = cpu_sleepable_begin();
	const bool registered = input_register_kernel_device(dev);
	cpu_sleepable_end(released);
	/* From here on the receive interrupt's events reach the kernel's device. */
	if (registered) {
		list_link(&input_bridge_being_registered->d_node, &dev->h_list);
		list_link(&dev->node, &input_dev_list);
	}
	input_bridge_being_registered = nullptr;
}

static bool input_register_kernel_device(struct input_dev *dev)
{
	struct input_bridge *bridge = static_cast<struct input_bridge *>(lk_zalloc(sizeof(*bridge)));
	if (!bridge)
		return false;
	struct lk_input_dev *kernel_dev =
	        lk_input_alloc(bridge, dev->event != nullptr, dev->open || dev->close);
	if (!kernel_dev) {
		lk_free(bridge);
		return false;
	}
	bridge->dev = dev;
	bridge->kernel_dev = kernel_dev;

	lk_input_set_id(kernel_dev, dev->name, dev->phys, dev->id.bustype, dev->id.vendor, dev->id.product,
	                dev->id.version);
	input_copy_bits(kernel_dev, dev);
	lk_input_set_keymap(kernel_dev, dev->keycode, dev->keycodesize, dev->keycodemax);
	if (lk_input_register(kernel_dev)) {
		lk_free(bridge);
		return false;
	}
	input_bridge_being_registered = bridge;
	return true;
}

extern "C" void input_unregister_device(struct input_dev *dev)
{
	struct input_bridge *bridge = input_bridge_of(dev);
	if (!bridge)
		return;

	/* Unlinked first: the receive path, which runs under the module's processor, no longer finds it. */
	list_unlink(&dev->node);
	list_unlink(&bridge->d_node);
	const bool released = cpu_sleepable_begin();
	lk_input_unregister(bridge->kernel_dev);
	lk_free(bridge);
	cpu_sleepable_end(released);
}

/*
 * Any context; a device that is not registered passes nothing on. As in
 * the kernels' own input_event, an event of a type the device does not
 * have goes no further: a device whose record is cleared and not yet set
 * up (a bind's, between serio_open and init_input_dev, when a frame
 * comes in) has no types, and its list of handles is not a list yet.
 */
extern "C" void input_event(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	if (type > EV_MAX || !test_bit(type, dev->evbit))
		return;
	struct input_bridge *bridge = input_bridge_of(dev);
	if (!bridge)
		return;

	lk_input_event(bridge->kernel_dev, type, code, value);
	if (input_interrupts)
		bridge->unsynced = true;
	else
		lk_input_sync(bridge->kernel_dev);
}

void input_interrupt_enter(void)
{
	input_interrupts++;
}

/* What a frame reported reaches the readers together: a key's press and release. */
void input_interrupt_exit(void)
{
	input_interrupts--;
	for (struct list_head *node = input_dev_list.next; node != &input_dev_list; node = node->next) {
		struct input_bridge *bridge = input_bridge_of(container_of(node, struct input_dev, node));
		if (bridge && bridge->unsynced) {
			bridge->unsynced = false;
			lk_input_sync(bridge->kernel_dev);
		}
	}
}

/*
 * The kernel's core calls this with the device's event lock held, which the
 * receive path takes under the module's processor when it reports a key. So
 * the device's own event function runs later, in process context, as the
 * kernel half hands it back; the core looks at no result of it.
 */
int pl_input_event(struct input_bridge *bridge, unsigned int type, unsigned int code, int value)
{
	struct input_dev *dev = bridge->dev;

	if (dev->event)
		lk_input_defer_event(dev, type, code, value);
	return 0;
}

/* Process context, from the kernel half's work: a device still registered gets its event. */
void pl_input_deferred_event(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	cpu_enter_process(CPU_INPUT);
	if (input_bridge_of(dev) && dev->event)
		dev->event(dev, type, code, value);
	cpu_leave_process(CPU_INPUT);
}

int pl_input_open(struct input_bridge *bridge)
{
	struct input_dev *dev = bridge->dev;

	if (!dev->open)
		return 0;
	cpu_enter_process(CPU_INPUT);
	const int result = dev->open(dev);
	cpu_leave_process(CPU_INPUT);
	return result;
}

void pl_input_close(struct input_bridge *bridge)
{
	struct input_dev *dev = bridge->dev;

	if (!dev->close)
		return;
	cpu_enter_process(CPU_INPUT);
	dev->close(dev);
	cpu_leave_process(CPU_INPUT);
}
