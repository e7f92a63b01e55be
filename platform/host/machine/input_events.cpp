// Behind the input core: the registered devices with their ids, minors and
// key states, and the event readers of user space (an open event node each),
// which are also the files /dev/input/eventN of the system calls: evdev's
// read, blocking until an event comes, its write, its requests (ioctl) and
// its poll.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <linux/input.h>
#include <map>
#include <memory>
#include <poll.h>
#include <string>
#include <vector>

#include "host/input.h"
#include "host/kernel.h"
#include "host/user.h"
#include "internal.h"
#include "scheduler.h"

namespace host::input
{

struct Reader::Impl {
	int device_id = -1;
	bool attached = false;
	std::deque<Event> events;
	detail::WaitList readers; // tasks in a read or poll of the node, waiting for an event
	// An event node's client holds at most `most` events (0: the readers of
	// the tools and tests, which take all), and stamps them by its clock.
	std::size_t most = 0;
	clockid_t clock = CLOCK_MONOTONIC;
};

} // namespace host::input

namespace host::detail
{
namespace
{

struct Device {
	int id = -1;
	int minor = -1;
	unsigned long key[key_state_bits / (8 * sizeof(unsigned long))] = {};
	std::vector<std::weak_ptr<input::Reader::Impl>> readers;
	const input::Reader::Impl *grab = nullptr; // the client that took every event (EVIOCGRAB)
};

using Devices = std::map<input_dev *, Device>;

struct Registry {
	Devices devices;
	// Records of devices that went, kept with their storage for new ones.
	std::vector<Devices::node_type> spare;
	int next_id = 0;
};

constexpr std::size_t spare_most = 8;

Registry &registry()
{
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
	for (unsigned i = 0; i < count; ++i)
		if (map[i / per] >> (i % per) & 1)
			set.push_back(int(i));
	return set;
}

void detach_readers(Device &d)
{
	for (auto &weak : d.readers)
		if (auto reader = weak.lock()) {
			reader->attached = false;
			reader->readers.wake_all();
		}
	d.readers.clear();
}

// As evdev gives out its minors: the lowest that no registered device holds.
int free_minor()
{
	for (int minor = 0;; ++minor) {
		bool taken = false;
		for (auto &[dev, d] : registry().devices)
			taken = taken || d.minor == minor;
		if (!taken)
			return minor;
	}
}

} // namespace

void input_attach(input_dev *dev)
{
	auto &r = registry();
	auto node = r.devices.extract(dev);
	if (!node && !r.spare.empty()) {
		node = std::move(r.spare.back());
		r.spare.pop_back();
	}
	if (!node) {
		r.devices.emplace(dev, Device { r.next_id++, free_minor(), {}, {}, nullptr });
		return;
	}
	Device &d = node.mapped();
	detach_readers(d);
	d.id = r.next_id++;
	d.minor = free_minor();
	d.grab = nullptr;
	std::fill(std::begin(d.key), std::end(d.key), 0);
	node.key() = dev;
	r.devices.insert(std::move(node));
}

void input_detach(input_dev *dev)
{
	auto &r = registry();
	auto node = r.devices.extract(dev);
	if (!node)
		return;
	detach_readers(node.mapped());
	if (r.spare.size() < spare_most)
		r.spare.push_back(std::move(node));
}

bool input_attached(input_dev *dev)
{
	return device(dev) != nullptr;
}

unsigned long *input_key_state(input_dev *dev)
{
	Device *d = device(dev);
	return d ? d->key : nullptr;
}

namespace
{

// As today's evdev sizes a client's ring for a device of keys: 64 slots, of
// which one stays free.
constexpr std::size_t ring_size = 64;

// The stamp of an event by a client's clock: the kernel's time since boot
// (the board does not suspend, so CLOCK_BOOTTIME is the same), or the host's
// wall clock for CLOCK_REALTIME.
void stamp(input::Event *event, clockid_t clock)
{
	if (clock == CLOCK_REALTIME) {
		timespec wall {};
		clock_gettime(CLOCK_REALTIME, &wall);
		event->sec = long(wall.tv_sec);
		event->usec = long(wall.tv_nsec / 1000);
		return;
	}
	const Nanos t = now();
	event->sec = long(t / 1'000'000'000);
	event->usec = long(t % 1'000'000'000 / 1000);
}

// As evdev passes an event to a client whose ring is full: what it held is
// dropped, and SYN_DROPPED comes before the newest event. The event comes
// stamped by the kernel's time, the same for every client.
void pass(input::Reader::Impl &client, input::Event event)
{
	if (client.clock == CLOCK_REALTIME)
		stamp(&event, client.clock);
	if (client.most && client.events.size() + 1 >= client.most) {
		client.events.clear();
		client.events.push_back({ event.sec, event.usec, EV_SYN, SYN_DROPPED, 0 });
	}
	client.events.push_back(event);
	client.readers.wake_all();
}

} // namespace

void input_deliver(input_dev *dev, unsigned type, unsigned code, int value)
{
	Device *d = device(dev);
	if (!d)
		return;
	input::Event event { 0, 0, std::uint16_t(type), std::uint16_t(code), value };
	stamp(&event, CLOCK_MONOTONIC);
	for (auto &weak : d->readers)
		if (auto reader = weak.lock(); reader && (!d->grab || d->grab == reader.get()))
			pass(*reader, event);
}

void input_registry_reset()
{
	auto &r = registry();
	for (auto &[dev, d] : r.devices)
		detach_readers(d);
	r.devices.clear();
	r.next_id = 0;
}

// ----- The event nodes: evdev's files -----

struct EventNode {
	std::shared_ptr<input::Reader::Impl> client; // its own queue, from the open on
	bool nonblock = false;
};

namespace
{

// As 2.6 evdev makes its nodes: a character device, root's, rw-r--r--.
constexpr unsigned node_mode = 0020000 | 0644;
constexpr unsigned long record_size = sizeof(struct input_event);

// "event3" is the node of minor 3; any other name is no node's.
int minor_of(const char *name)
{
	if (std::strncmp(name, "event", 5) != 0)
		return -1;
	const char *digits = name + 5;
	if (!*digits || (digits[0] == '0' && digits[1]))
		return -1;
	int minor = 0;
	for (const char *p = digits; *p; ++p) {
		if (*p < '0' || *p > '9' || minor > 100'000)
			return -1;
		minor = minor * 10 + (*p - '0');
	}
	return minor;
}

input_dev *by_minor(int minor)
{
	for (auto &[dev, d] : registry().devices)
		if (minor >= 0 && d.minor == minor)
			return dev;
	return nullptr;
}

// The node belongs to root and its group; root passes the permission bits.
bool node_permits(int want)
{
	if (current_uid() == 0)
		return true;
	const unsigned bits = current_gid() == 0 ? node_mode >> 3 : node_mode;
	return (int(bits) & want) == want;
}

} // namespace

long event_mode(const char *name)
{
	return by_minor(minor_of(name)) ? long(node_mode) : -ENOENT;
}

void event_list(void (*fn)(void *context, const char *name, unsigned mode), void *context)
{
	std::map<int, std::string> names;
	for (auto &[dev, d] : registry().devices)
		names.emplace(d.minor, "event" + std::to_string(d.minor));
	for (auto &[minor, name] : names)
		fn(context, name.c_str(), node_mode);
}

int event_open(const char *name, int flags, EventNode **opened)
{
	input_dev *dev = by_minor(minor_of(name));
	if (!dev)
		return -ENOENT;
	const int access = flags & 3;
	const int want = (access != user::O_WRONLY ? 4 : 0) | (access != user::O_RDONLY ? 2 : 0);
	if (!node_permits(want))
		return -EACCES;
	auto client = std::make_shared<input::Reader::Impl>();
	client->device_id = device(dev)->id;
	client->attached = true;
	client->most = ring_size;
	device(dev)->readers.push_back(client);
	*opened = new EventNode { client, (flags & user::O_NONBLOCK) != 0 };
	return 0;
}

// As evdev_read: whole records only, at least one; with none queued the
// call waits for one (or fails with O_NONBLOCK), and a device that has gone
// fails it.
long event_read(EventNode *node, uaddr buffer, unsigned long count)
{
	const auto client = node->client; // the queue outlives a close during the wait
	if (count < record_size)
		return -EINVAL;
	if (client->events.empty() && client->attached && node->nonblock)
		return -EAGAIN;
	if (const int r = client->readers.wait([&] { return !client->events.empty() || !client->attached; }))
		return r;
	if (!client->attached)
		return -ENODEV;
	long done = 0;
	while (!client->events.empty() && done + record_size <= count) {
		const input::Event e = client->events.front();
		client->events.pop_front();
		struct input_event record {
		};
		record.input_event_sec = decltype(record.input_event_sec)(e.sec);
		record.input_event_usec = decltype(record.input_event_usec)(e.usec);
		record.type = e.type;
		record.code = e.code;
		record.value = e.value;
		if (user_copy_out(buffer + done, &record, record_size))
			return -EFAULT;
		done += long(record_size);
	}
	return done;
}

// As evdev_write: each whole record goes into the input core as the
// device's event.
long event_write(EventNode *node, uaddr buffer, unsigned long count)
{
	input_dev *dev = node->client->attached ? by_id(node->client->device_id) : nullptr;
	if (!dev)
		return -ENODEV;
	if (count != 0 && count < record_size)
		return -EINVAL;
	long done = 0;
	while (done + record_size <= count) {
		struct input_event record {
		};
		if (user_copy_in(&record, buffer + done, record_size))
			return -EFAULT;
		input_send(dev, record.type, record.code, record.value);
		done += long(record_size);
	}
	return done;
}

void event_set_flags(EventNode *node, int flags)
{
	node->nonblock = (flags & user::O_NONBLOCK) != 0;
}

namespace
{

long put_int(int value, uaddr arg)
{
	return user_copy_out(arg, &value, sizeof value) ? -EFAULT : 0;
}

// A text request (the name, ...): as much of the text and its NUL as the
// caller's buffer takes; a device without that text has none to give.
long text_to_user(const char *text, unsigned long size, uaddr arg)
{
	if (!text)
		return -ENOENT;
	const unsigned long len = std::min<unsigned long>(std::strlen(text) + 1, size);
	return user_copy_out(arg, text, len) ? -EFAULT : long(len);
}

// A bit map of bits 0 to `max` in whole longs, cut to the caller's buffer; a
// map that this input core does not keep (properties, switches) is empty.
long bits_to_user(const unsigned long *bits, unsigned max, unsigned long size, uaddr arg)
{
	constexpr unsigned long per = 8 * sizeof(unsigned long);
	const unsigned long len =
	        std::min<unsigned long>(((max - 1) / per + 1) * sizeof(unsigned long), size);
	std::vector<unsigned char> bytes(len);
	if (bits)
		std::memcpy(bytes.data(), bits, len);
	return user_copy_out(arg, bytes.data(), len) ? -EFAULT : long(len);
}

// EVIOCGKEYCODE_V2 and EVIOCSKEYCODE_V2 name an entry by its index, or by a
// scancode of 1, 2 or 4 bytes, which for this core is the index as well.
bool keymap_index(const input_keymap_entry &ke, unsigned *index)
{
	if (ke.flags & INPUT_KEYMAP_BY_INDEX) {
		*index = ke.index;
		return true;
	}
	switch (ke.len) {
	case 1:
		*index = ke.scancode[0];
		return true;
	case 2: {
		std::uint16_t v;
		std::memcpy(&v, ke.scancode, sizeof v);
		*index = v;
		return true;
	}
	case 4:
		std::memcpy(index, ke.scancode, sizeof *index);
		return true;
	default:
		return false;
	}
}

long keycode_request(input_dev *dev, unsigned cmd, uaddr arg)
{
	if (cmd == EVIOCGKEYCODE || cmd == EVIOCSKEYCODE) {
		unsigned pair[2];
		if (user_copy_in(pair, arg, sizeof pair))
			return -EFAULT;
		if (cmd == EVIOCSKEYCODE)
			return input_set_keycode(dev, pair[0], int(pair[1]));
		int keycode = 0;
		if (const int error = input_get_keycode(dev, pair[0], &keycode))
			return error;
		return put_int(keycode, arg + sizeof(unsigned));
	}
	input_keymap_entry ke {};
	if (user_copy_in(&ke, arg, sizeof ke))
		return -EFAULT;
	unsigned index = 0;
	if (ke.len > sizeof ke.scancode || !keymap_index(ke, &index))
		return -EINVAL;
	if (cmd == EVIOCSKEYCODE_V2)
		return input_set_keycode(dev, index, int(ke.keycode));
	int keycode = 0;
	if (const int error = input_get_keycode(dev, index, &keycode))
		return error;
	ke.keycode = unsigned(keycode);
	ke.index = std::uint16_t(index);
	ke.len = sizeof index;
	std::memcpy(ke.scancode, &index, sizeof index);
	return user_copy_out(arg, &ke, sizeof ke) ? -EFAULT : 0;
}

// The events of `type` that wait are dropped once the caller has read that
// type's state, so that the state and the events that follow agree.
void flush(input::Reader::Impl &client, unsigned type)
{
	auto &events = client.events;
	events.erase(std::remove_if(events.begin(), events.end(),
	                            [type](const auto &e) { return e.type == type; }),
	             events.end());
}

long set_clock(input::Reader::Impl &client, uaddr arg)
{
	int clock = 0;
	if (user_copy_in(&clock, arg, sizeof clock))
		return -EFAULT;
	if (clock != CLOCK_REALTIME && clock != CLOCK_MONOTONIC && clock != CLOCK_BOOTTIME)
		return -EINVAL;
	if (client.clock != clock && !client.events.empty()) {
		// Stamps of two clocks never share the queue.
		client.events.clear();
		input::Event dropped { 0, 0, EV_SYN, SYN_DROPPED, 0 };
		stamp(&dropped, clockid_t(clock));
		client.events.push_back(dropped);
	}
	client.clock = clockid_t(clock);
	return 0;
}

long grab(Device &d, const input::Reader::Impl *client, uaddr arg)
{
	if (arg) {
		if (d.grab)
			return -EBUSY;
		d.grab = client;
		return 0;
	}
	if (d.grab != client)
		return -EINVAL;
	d.grab = nullptr;
	return 0;
}

// The requests whose size is the caller's buffer's: the number of the
// request without its size.
constexpr unsigned without_size(unsigned cmd)
{
	return cmd & ~(unsigned(_IOC_SIZEMASK) << _IOC_SIZESHIFT);
}

} // namespace

// As evdev_do_ioctl of today's kernels, which programs such as evtest and
// libevdev ask: the 2.6 requests and those added since (properties,
// switches, the clock, entries of the key map by index). This input core
// has no force feedback, no absolute axes and no repeat of its own.
long event_ioctl(EventNode *node, unsigned cmd, uaddr arg)
{
	auto &client = *node->client;
	input_dev *dev = client.attached ? by_id(client.device_id) : nullptr;
	if (!dev)
		return -ENODEV;
	Device &d = *device(dev);
	InputView v;
	input_view(dev, &v);
	switch (cmd) {
	case EVIOCGVERSION:
		return put_int(EV_VERSION, arg);
	case EVIOCGID: {
		const input_id id { v.bustype, v.vendor, v.product, v.version };
		return user_copy_out(arg, &id, sizeof id) ? -EFAULT : 0;
	}
	case EVIOCGREP:
	case EVIOCSREP:
	case EVIOCRMFF:
		return -ENOSYS;
	case EVIOCGEFFECTS:
		return put_int(0, arg);
	case EVIOCGRAB:
		return grab(d, &client, arg);
	case EVIOCSCLOCKID:
		return set_clock(client, arg);
	case EVIOCGKEYCODE:
	case EVIOCSKEYCODE:
	case EVIOCGKEYCODE_V2:
	case EVIOCSKEYCODE_V2:
		return keycode_request(dev, cmd, arg);
	default:
		break;
	}
	const unsigned long size = _IOC_SIZE(cmd);
	switch (without_size(cmd)) {
	case without_size(EVIOCGPROP(0)):
		return bits_to_user(nullptr, INPUT_PROP_MAX, size, arg);
	case without_size(EVIOCGKEY(0)):
		flush(client, EV_KEY);
		return bits_to_user(d.key, key_state_bits - 1, size, arg);
	case without_size(EVIOCGLED(0)):
		flush(client, EV_LED);
		return bits_to_user(nullptr, LED_MAX, size, arg);
	case without_size(EVIOCGSND(0)):
		flush(client, EV_SND);
		return bits_to_user(nullptr, SND_MAX, size, arg);
	case without_size(EVIOCGSW(0)):
		flush(client, EV_SW);
		return bits_to_user(nullptr, SW_MAX, size, arg);
	case without_size(EVIOCGNAME(0)):
		return text_to_user(v.name, size, arg);
	case without_size(EVIOCGPHYS(0)):
		return text_to_user(v.phys, size, arg);
	case without_size(EVIOCGUNIQ(0)):
		return text_to_user(v.uniq, size, arg);
	default:
		break;
	}
	if (_IOC_TYPE(cmd) != 'E' || _IOC_DIR(cmd) != _IOC_READ ||
	    (_IOC_NR(cmd) & ~unsigned(EV_MAX)) != _IOC_NR(EVIOCGBIT(0, 0)))
		return -EINVAL; // EVIOCGABS too: no device here has absolute axes
	const unsigned type = _IOC_NR(cmd) & EV_MAX;
	if (type == EV_SW)
		return bits_to_user(nullptr, SW_MAX, size, arg);
	const InputBits bits = input_bits(dev, type);
	return bits.bits ? bits_to_user(bits.bits, bits.max, size, arg) : -EINVAL;
}

// As evdev_poll: readable while events wait; a device that has gone is an
// error and a hang-up, a device that is there takes writes.
int event_poll(EventNode *node, short events, bool wait)
{
	const auto client = node->client;
	const auto mask = [&] {
		int m = client->attached ? POLLOUT | POLLWRNORM : POLLHUP | POLLERR;
		if (!client->events.empty())
			m |= POLLIN | POLLRDNORM;
		return m;
	};
	if (wait)
		if (const int r = client->readers.wait(
		            [&] { return (mask() & (events | POLLHUP | POLLERR)) != 0; }))
			return r;
	return mask();
}

void event_release(EventNode *node)
{
	if (Device *d = node->client->attached ? device(by_id(node->client->device_id)) : nullptr)
		if (d->grab == node->client.get())
			d->grab = nullptr;
	delete node;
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
	info.minor = d.minor;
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

int find_id(std::string_view name)
{
	int found = -1;
	for (auto &[dev, d] : registry().devices) {
		InputView v;
		input_view(dev, &v);
		if (v.name && v.name == name && (found < 0 || d.id < found))
			found = d.id;
	}
	return found;
}

Reader::Reader(int device_id) : impl_(std::make_shared<Impl>())
{
	open(device_id);
}

void Reader::open(int device_id)
{
	if (input_dev *old = impl_->attached ? by_id(impl_->device_id) : nullptr) {
		auto &readers = device(old)->readers;
		readers.erase(std::remove_if(readers.begin(), readers.end(),
		                             [this](const auto &weak) { return weak.lock() == impl_; }),
		              readers.end());
	}
	impl_->events.clear();
	impl_->device_id = device_id;
	impl_->attached = false;
	input_dev *dev = by_id(device_id);
	if (!dev)
		return;
	impl_->attached = true;
	device(dev)->readers.push_back(impl_);
}

Reader::~Reader() = default;

std::vector<Event> Reader::read()
{
	std::vector<Event> out(impl_->events.begin(), impl_->events.end());
	impl_->events.clear();
	return out;
}

void Reader::read(std::vector<Event> *events)
{
	events->clear();
	if (impl_->events.empty())
		return;
	events->assign(impl_->events.begin(), impl_->events.end());
	impl_->events.clear();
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
	return 0;
}

} // namespace host::input
