// Behind the input core: the registered devices with their ids and key
// states, and the event readers of user space (an open event node each).
#include <cerrno>
#include <map>
#include <memory>
#include <vector>

#include "host/input.h"
#include "host/kernel.h"
#include "internal.h"

namespace host::input
{

// Keeps the attached input devices in one registry, keyed by their kernel record, and hands each
// delivered event to the readers of that device. The kernel side attaches a device, delivers to it
// and detaches it by pointer, while the public calls find it by the id given at attach. A Reader
// shares ownership of its Impl and the device holds it only weakly, so either may go first.
// Delivery appends to each live reader's own queue, and a read empties that queue alone.
struct Reader::Impl {
	int device_id = -1;
	bool attached = false;
	std::vector<Event> events;
};

} // namespace host::input

namespace host::detail
{
namespace
{

struct Device {
	int id = -1;
	// One bit per key: 0x200 bits take eight words where a long has 64 bits.
	unsigned long key[key_state_bits / (8 * sizeof(unsigned long))] = {};
	std::vector<std::weak_ptr<input::Reader::Impl>> readers;
};

struct Registry {
	std::map<input_dev *, Device> devices;
	int next_id = 0;
};

Registry &registry()
{
	// Never deleted, so destructors that run at program exit can still use it.
	static auto *r = new Registry;
	return *r;
}

Device *device(input_dev *dev)
{
	auto it = registry().devices.find(dev);
	return it == registry().devices.end() ? nullptr : &it->second;
}

input_dev *by_id(int id)
{
	for (auto &[dev, d] : registry().devices)
		if (d.id == id)
			return dev;
	return nullptr;
}

std::vector<int> bits(const unsigned long *map, unsigned count)
{
	constexpr unsigned per = 8 * sizeof(unsigned long);
	std::vector<int> set;
	// With 64-bit longs, i = 70 tests bit 6 of word 1.
	for (unsigned i = 0; i < count; ++i)
		if (map[i / per] >> (i % per) & 1)
			set.push_back(int(i));
	return set;
}

// Events already queued stay in the reader and can still be read; only the attached flag drops.
void detach_readers(Device &d)
{
	for (auto &weak : d.readers)
		if (auto reader = weak.lock())
			reader->attached = false;
	d.readers.clear();
}

} // namespace

void input_attach(input_dev *dev)
{
	auto &r = registry();
	// emplace leaves an existing entry alone, so the old one must go first for the device to get a
	// new id and cleared key state.
	r.devices.erase(dev);
	Device d;
	d.id = r.next_id++;
	r.devices.emplace(dev, d);
}

void input_detach(input_dev *dev)
{
	if (Device *d = device(dev)) {
		detach_readers(*d);
		registry().devices.erase(dev);
	}
}

bool input_attached(input_dev *dev)
{
	return device(dev) != nullptr;
}

// The pointer goes into the map's node: it survives other devices coming and going, but not this
// device's detach.
unsigned long *input_key_state(input_dev *dev)
{
	Device *d = device(dev);
	return d ? d->key : nullptr;
}

void input_deliver(input_dev *dev, unsigned type, unsigned code, int value)
{
	Device *d = device(dev);
	if (!d)
		return;
	Nanos t = now();
	// Nanoseconds split into seconds and microseconds: 2,345,678,901 gives 2 and 345,678.
	input::Event event { long(t / 1'000'000'000), long(t % 1'000'000'000 / 1000), std::uint16_t(type),
		             std::uint16_t(code), value };
	for (auto &weak : d->readers)
		if (auto reader = weak.lock())
			reader->events.push_back(event);
}

void input_registry_reset()
{
	auto &r = registry();
	for (auto &[dev, d] : r.devices)
		detach_readers(d);
	r.devices.clear();
	// Ids start again at 0, so an id kept from before the reset may name a different device.
	r.next_id = 0;
}

} // namespace host::detail

namespace host::input
{

using namespace detail;

namespace
{

DeviceInfo describe(input_dev *dev, const Device &d)
{
	InputView v;
	input_view(dev, &v);
	DeviceInfo info;
	info.id = d.id;
	info.name = v.name ? v.name : "";
	info.phys = v.phys ? v.phys : "";
	info.bustype = v.bustype;
	info.vendor = v.vendor;
	info.product = v.product;
	info.version = v.version;
	info.event_types = bits(v.evbit, v.evbits);
	info.key_codes = bits(v.keybit, v.keybits);
	info.keycodemax = v.keycodemax;
	info.keycodesize = v.keycodesize;
	return info;
}

} // namespace

std::vector<DeviceInfo> devices()
{
	// The registry is ordered by address; sorting by id gives attach order instead.
	std::map<int, DeviceInfo> ordered;
	for (auto &[dev, d] : registry().devices)
		ordered.emplace(d.id, describe(dev, d));
	std::vector<DeviceInfo> out;
	for (auto &[id, info] : ordered)
		out.push_back(std::move(info));
	return out;
}

std::optional<DeviceInfo> find(const std::string &name)
{
	for (auto &info : devices())
		if (info.name == name)
			return info;
	return std::nullopt;
}

// An unknown id yields a reader that stays unattached and reads nothing.
Reader::Reader(int device_id) : impl_(std::make_shared<Impl>())
{
	impl_->device_id = device_id;
	input_dev *dev = by_id(device_id);
	if (!dev)
		return;
	impl_->attached = true;
	device(dev)->readers.push_back(impl_);
}

Reader::~Reader() = default;

std::vector<Event> Reader::read()
{
	std::vector<Event> out;
	out.swap(impl_->events);
	return out;
}

bool Reader::attached() const
{
	return impl_->attached;
}

int get_keycode(int device_id, unsigned index, int *keycode)
{
	input_dev *dev = by_id(device_id);
	return dev ? input_get_keycode(dev, index, keycode) : -ENODEV;
}

int set_keycode(int device_id, unsigned index, int keycode)
{
	input_dev *dev = by_id(device_id);
	return dev ? input_set_keycode(dev, index, keycode) : -ENODEV;
}

int write_event(int device_id, std::uint16_t type, std::uint16_t code, std::int32_t value)
{
	input_dev *dev = by_id(device_id);
	if (!dev)
		return -ENODEV;
	input_send(dev, type, code, value);
	// Says only that the device exists; input_send returns no result to pass on.
	return 0;
}

} // namespace host::input
