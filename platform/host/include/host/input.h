// The input core as user space sees it: registered devices, their identity
// and bit maps, an event reader per open event node, and the key-map requests.
// The event nodes are files as well, /dev/input/eventN, for the system calls
// of host/user.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host::input
{

struct Event {
	long sec = 0, usec = 0; // virtual time of the event
	std::uint16_t type = 0, code = 0;
	std::int32_t value = 0;
};

struct DeviceInfo {
	int id = -1;    // stable for the life of the registration
	int minor = -1; // its event node is /dev/input/event<minor>: the lowest free at registration
	std::string name, phys;
	std::uint16_t bustype = 0, vendor = 0, product = 0, version = 0;
	std::vector<int> event_types; // the bits set in evbit, ascending
	std::vector<int> key_codes;   // the bits set in keybit, ascending
	unsigned keycodemax = 0, keycodesize = 0;
};

// The registered devices, in order of registration. As the 2.6 core does,
// registration adds EV_SYN to a device's event types.
std::vector<DeviceInfo> devices();
std::optional<DeviceInfo> find(const std::string &name);
// The id of the first device of that name that is registered, or -1.
int find_id(std::string_view name);

// An open event node of one device (like /dev/input/eventN): it gets every
// event that the input core passes on from the moment it is opened.
class Reader
{
public:
	explicit Reader(int device_id);
	~Reader();
	// Opens the event node of a device anew (another one, or the same one
	// registered again): events so far are dropped, and from now on the
	// reader gets those of `device_id`.
	void open(int device_id);
	Reader(const Reader &) = delete;
	Reader &operator=(const Reader &) = delete;
	// The events received since the last call, in order.
	std::vector<Event> read();
	// The same in `*events` (whatever it held goes), in the storage it has.
	void read(std::vector<Event> *events);
	// False once the device has been unregistered.
	bool attached() const;

	struct Impl;

private:
	std::shared_ptr<Impl> impl_;
};

// EVIOCGKEYCODE / EVIOCSKEYCODE on a device: 0, or -EINVAL for an index at or
// above keycodemax or a code the key table cannot hold.
// Both return -ENODEV for a device id that is not registered.
int get_keycode(int device_id, unsigned index, int *keycode);
int set_keycode(int device_id, unsigned index, int keycode);

// An event written to the device's event node: it goes through the input
// core as input_event does, so the device's `event` operation sees the
// events sent to the device (LEDs, sounds, SYN_CONFIG, ...). 0, or -ENODEV.
int write_event(int device_id, std::uint16_t type, std::uint16_t code, std::int32_t value);

} // namespace host::input
