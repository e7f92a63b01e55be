// The input core: device registration, the event filter of the 2.6 core
// (event types and key codes without their bit are dropped, and each key's
// state is kept so that a press of a pressed key or a release of a released
// one is dropped), and the key-map requests of the event interface.
#include <linux/errno.h>
#include <linux/input.h>

#include <linux/stddef.h>

#include "internal.h"

namespace
{

// Keeps the registered devices on one list, in registration order, and filters events in
// input_event, which checks them against the device's bitmaps and hands what is left to
// input_deliver. input_bits pairs an event type with its bitmap and highest code. The key-map
// calls edit the device's own keycode table and keep keybit in step with it. Devices leave the
// list through unregister, which detaches first and unlinks after.
constexpr unsigned syn_config = 1;

LIST_HEAD(input_dev_list);

static_assert(KEY_MAX + 1 == host::detail::key_state_bits);

struct input_dev *dev_of(struct list_head *node)
{
	// Only valid for a node inside a device: the list head has no input_dev around it, so callers
	// rule it out first.
	return reinterpret_cast<struct input_dev *>(reinterpret_cast<char *>(node) -
	                                            offsetof(struct input_dev, node));
}

unsigned keycode_at(const struct input_dev *dev, unsigned index)
{
	// Neither the index nor a zero keycodesize is checked here; the key-map requests reject both
	// before they call.
	switch (dev->keycodesize) {
	case 1:
		return static_cast<const u8 *>(dev->keycode)[index];
	case 2:
		return static_cast<const u16 *>(dev->keycode)[index];
	default:
		return static_cast<const u32 *>(dev->keycode)[index];
	}
}

unsigned set_keycode_at(struct input_dev *dev, unsigned index, unsigned code)
{
	unsigned old = keycode_at(dev, index);
	switch (dev->keycodesize) {
	case 1:
		static_cast<u8 *>(dev->keycode)[index] = u8(code);
		break;
	case 2:
		static_cast<u16 *>(dev->keycode)[index] = u16(code);
		break;
	default:
		static_cast<u32 *>(dev->keycode)[index] = code;
		break;
	}
	return old;
}

bool in_range(const void *p, std::uintptr_t lo, std::uintptr_t hi)
{
	auto a = reinterpret_cast<std::uintptr_t>(p);
	return a >= lo && a < hi;
}

void unregister(struct input_dev *dev)
{
	host::detail::input_detach(dev);
	list_del_init(&dev->node);
}

} // namespace

namespace host::detail
{

void input_view(input_dev *dev, InputView *view)
{
	view->name = dev->name;
	view->phys = dev->phys;
	view->uniq = dev->uniq;
	view->bustype = dev->id.bustype;
	view->vendor = dev->id.vendor;
	view->product = dev->id.product;
	view->version = dev->id.version;
	view->evbit = dev->evbit;
	view->evbits = EV_MAX + 1;
	view->keybit = dev->keybit;
	view->keybits = KEY_MAX + 1;
	view->keycodemax = dev->keycodemax;
	view->keycodesize = dev->keycodesize;
}

InputBits input_bits(input_dev *dev, unsigned type)
{
	switch (type) {
	case 0:
		return { dev->evbit, EV_MAX };
	case EV_KEY:
		return { dev->keybit, KEY_MAX };
	case EV_REL:
		return { dev->relbit, REL_MAX };
	case EV_ABS:
		return { dev->absbit, ABS_MAX };
	case EV_MSC:
		return { dev->mscbit, MSC_MAX };
	case EV_LED:
		return { dev->ledbit, LED_MAX };
	case EV_SND:
		return { dev->sndbit, SND_MAX };
	case EV_FF:
		return { dev->ffbit, FF_MAX };
	default:
		return {};
	}
}

int input_get_keycode(input_dev *dev, unsigned index, int *keycode)
{
	if (index >= dev->keycodemax || !dev->keycodesize)
		return -EINVAL;
	*keycode = int(keycode_at(dev, index));
	return 0;
}

int input_set_keycode(input_dev *dev, unsigned index, int keycode)
{
	if (index >= dev->keycodemax || !dev->keycodesize)
		return -EINVAL;
	if (keycode < 0 || keycode > KEY_MAX)
		return -EINVAL;
	// The code must fit one table entry: with 1-byte entries 255 passes, while 256 >> 8 is 1 and
	// is refused. The size test comes first because shifting a 32-bit value by 32 is undefined.
	if (dev->keycodesize < sizeof(unsigned) && (unsigned(keycode) >> (dev->keycodesize * 8)))
		return -EINVAL;
	unsigned old = set_keycode_at(dev, index, unsigned(keycode));
	clear_bit(int(old), dev->keybit);
	set_bit(keycode, dev->keybit);
	// Another index may still give the old code. With a table of 30, 48, 30, setting index 0 to 31
	// clears bit 30, and this loop finds 30 at index 2 and sets it again.
	for (unsigned i = 0; i < dev->keycodemax; ++i) {
		if (keycode_at(dev, i) == old) {
			set_bit(int(old), dev->keybit);
			break;
		}
	}
	return 0;
}

void input_send(input_dev *dev, unsigned type, unsigned code, int value)
{
	input_event(dev, type, code, value);
}

void input_reset()
{
	while (!list_empty(&input_dev_list))
		unregister(dev_of(input_dev_list.next));
}

int input_forget(std::uintptr_t lo, std::uintptr_t hi)
{
	int forgotten = 0;
	for (struct list_head *n = input_dev_list.next, *next; n != &input_dev_list; n = next) {
		// Taken before unregister, whose list_del_init points the node at itself; reading n->next
		// afterwards would never leave it.
		next = n->next;
		struct input_dev *dev = dev_of(n);
		if (in_range(dev, lo, hi)) {
			unregister(dev);
			++forgotten;
		}
	}
	return forgotten;
}

} // namespace host::detail

namespace
{

// The code lies within its type's map and has its bit set.
bool has_code(struct input_dev *dev, unsigned type, unsigned code)
{
	const host::detail::InputBits map = host::detail::input_bits(dev, type);
	return code <= map.max && test_bit(int(code), map.bits);
}

} // namespace

extern "C" {

void input_register_device(struct input_dev *dev)
{
	host::detail::trace("input register", dev->name ? dev->name : "");
	// Set before any event can come, since input_event drops types whose bit is clear, and EV_SYN
	// is no exception.
	set_bit(EV_SYN, dev->evbit);
	INIT_LIST_HEAD(&dev->h_list);
	list_add_tail(&dev->node, &input_dev_list);
	host::detail::input_attach(dev);
}

void input_unregister_device(struct input_dev *dev)
{
	host::detail::trace("input unregister", dev->name ? dev->name : "");
	if (!host::detail::input_attached(dev))
		return;
	unregister(dev);
}

void input_event(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	if (type > EV_MAX || !test_bit(int(type), dev->evbit))
		return;
	unsigned long *key = host::detail::input_key_state(dev);
	switch (type) {
	case EV_SYN:
		if (code == syn_config && dev->event)
			dev->event(dev, type, code, value);
		break;
	case EV_KEY:
		// The stored state is 0 or 1, so a repeat (value 2) never equals it and passes whether or
		// not the key is down.
		if (!has_code(dev, type, code) || !key || !!test_bit(int(code), key) == value)
			return;
		// A press or release that gets here differs from the stored state, so flipping the bit
		// records it. With 64-bit longs, code 70 is bit 6 of word 1. A repeat leaves the state
		// alone.
		if (value != 2)
			key[code / BITS_PER_LONG] ^= 1UL << (code % BITS_PER_LONG);
		break;
	case EV_LED:
	case EV_SND:
	case EV_MSC:
		if (!has_code(dev, type, code))
			return;
		if (dev->event)
			dev->event(dev, type, code, value);
		break;
	case EV_REL:
		if (!has_code(dev, type, code) || value == 0)
			return;
		break;
	case EV_ABS:
		if (!has_code(dev, type, code))
			return;
		break;
	case EV_REP:
	case EV_FF:
		if (dev->event)
			dev->event(dev, type, code, value);
		break;
	default:
		break;
	}
	// Reached by break only; a dropped event has already returned. Types without a case of their
	// own arrive here unchanged.
	host::detail::input_deliver(dev, type, code, value);
}

} // extern "C"
