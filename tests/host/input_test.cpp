// The input core: registration, the filter on event types, key bits and key
// states, the event reader, and the key-map requests.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <linux/input.h>
#include <poll.h>

#include "host/input.h"
#include "probes.h"

namespace
{

constexpr std::uint16_t ev_syn = 0, ev_key = 1, ev_rel = 2, ev_led = 0x11;
constexpr int key_a = 30, key_b = 48, key_c = 46, key_d = 32;

class Input : public probe::Kernel
{
protected:
	void SetUp() override
	{
		probe::Kernel::SetUp();
		load("probe_keys");
		keys = probe::symbol<probe::KeysControl>("probe_keys");
		event = reinterpret_cast<void (*)(unsigned, unsigned, int)>(
		        probe::symbol<void>("probe_keys_event"));
		auto info = host::input::find("Probe Keys");
		ASSERT_TRUE(info);
		id = info->id;
	}

	std::vector<int> key_codes() const
	{
		return host::input::find("Probe Keys")->key_codes;
	}

	probe::KeysControl *keys = nullptr;
	void (*event)(unsigned, unsigned, int) = nullptr;
	int id = -1;
};

TEST_F(Input, DeviceIsDescribedAsRegistered)
{
	const auto info = *host::input::find("Probe Keys");
	EXPECT_EQ(info.phys, "probe/input0");
	EXPECT_EQ(info.bustype, 0x19);
	EXPECT_EQ(info.vendor, 1);
	EXPECT_EQ(info.product, 2);
	EXPECT_EQ(info.version, 3);
	EXPECT_EQ(info.event_types, (std::vector<int> { ev_syn, ev_key })); // registration adds EV_SYN
	EXPECT_EQ(info.key_codes, (std::vector<int> { key_a, key_b }));
	EXPECT_EQ(info.keycodemax, 4u);
	EXPECT_EQ(info.keycodesize, 1u);
}

struct Sent {
	unsigned type, code;
	int value;
	bool passed;
};

const Sent filter_cases[] = {
	{ ev_key, key_a, 1, true },
	{ ev_key, key_a, 1, false }, // already pressed
	{ ev_key, key_a, 2, true },  // a repeat changes no state
	{ ev_key, key_a, 0, true },
	{ ev_key, key_a, 0, false },            // already released
	{ ev_key, key_c, 1, false },            // no bit
	{ ev_key, unsigned(-key_b), 1, false }, // a sign-extended code is above KEY_MAX
	{ ev_key, 0x200, 1, false },
	{ ev_rel, 0, 1, false },   // type without its bit
	{ 0x20, key_a, 1, false }, // above EV_MAX
	{ ev_syn, 0, 0, true },
	{ ev_key, key_b, 1, true },
};

TEST_F(Input, CorePassesOnlyEventsTheDeviceCanSend)
{
	host::input::Reader reader(id);
	std::vector<host::input::Event> expected;
	host::advance(1500 * host::tick_ns / 10); // 1.5 s
	for (const auto &s : filter_cases) {
		event(s.type, s.code, s.value);
		if (s.passed)
			expected.push_back(
			        { 1, 500000, std::uint16_t(s.type), std::uint16_t(s.code), s.value });
	}
	const auto got = reader.read();
	ASSERT_EQ(got.size(), expected.size());
	for (std::size_t i = 0; i < got.size(); ++i) {
		EXPECT_EQ(got[i].type, expected[i].type) << i;
		EXPECT_EQ(got[i].code, expected[i].code) << i;
		EXPECT_EQ(got[i].value, expected[i].value) << i;
		EXPECT_EQ(got[i].sec, 1) << i;
		EXPECT_EQ(got[i].usec, 500000) << i;
	}
	EXPECT_EQ(keys->event_calls, 0); // events from the driver do not go back to it
}

TEST_F(Input, ReaderSeesEventsFromItsOpeningUntilUnregistration)
{
	event(ev_key, key_a, 1);
	host::input::Reader reader(id);
	event(ev_key, key_a, 0);
	EXPECT_EQ(reader.read().size(), 1u);
	EXPECT_TRUE(reader.read().empty());
	ASSERT_EQ(host::modules::rmmod("probe_keys"), 0);
	EXPECT_FALSE(reader.attached());
	EXPECT_FALSE(host::input::find("Probe Keys"));
	EXPECT_FALSE(host::input::Reader(id).attached());
}

TEST_F(Input, ReaderOpenedAnewFollowsTheDeviceRegisteredAgain)
{
	EXPECT_EQ(host::input::find_id("Probe Keys"), id);
	EXPECT_EQ(host::input::find_id("No Such Device"), -1);
	host::input::Reader reader(id);
	event(ev_key, key_a, 1);
	ASSERT_EQ(host::modules::rmmod("probe_keys"), 0);
	EXPECT_EQ(host::input::find_id("Probe Keys"), -1);
	load("probe_keys");
	const int again = host::input::find_id("Probe Keys");
	EXPECT_NE(again, id);
	reader.open(again);
	EXPECT_TRUE(reader.attached());
	auto send =
	        reinterpret_cast<void (*)(unsigned, unsigned, int)>(probe::symbol<void>("probe_keys_event"));
	send(ev_key, key_b, 1);
	std::vector<host::input::Event> got;
	reader.read(&got);
	ASSERT_EQ(got.size(), 1u); // what came before it was opened anew is gone
	EXPECT_EQ(got[0].code, key_b);
	reader.open(again); // the same device once more: still one reader
	send(ev_key, key_b, 0);
	reader.read(&got);
	EXPECT_EQ(got.size(), 1u);
}

TEST_F(Input, EventsWrittenToTheDeviceReachItsEventOperation)
{
	EXPECT_EQ(host::input::write_event(id, ev_syn, 1, 0), 0); // SYN_CONFIG
	EXPECT_EQ(keys->event_calls, 1);
	EXPECT_EQ(host::input::write_event(id, ev_led, 0, 1), 0); // no LED bits: dropped
	EXPECT_EQ(keys->event_calls, 1);
	EXPECT_EQ(host::input::write_event(id + 1, ev_syn, 1, 0), -ENODEV);
}

TEST_F(Input, KeyMapRequestsHaveTheKernelsSemantics)
{
	int code = -1;
	EXPECT_EQ(host::input::get_keycode(id, 1, &code), 0);
	EXPECT_EQ(code, key_b);
	EXPECT_EQ(host::input::get_keycode(id, 4, &code), -EINVAL);
	EXPECT_EQ(host::input::set_keycode(id, 4, key_c), -EINVAL);
	EXPECT_EQ(host::input::set_keycode(id, 1, -1), -EINVAL);
	EXPECT_EQ(host::input::set_keycode(id, 1, 0x200), -EINVAL);
	EXPECT_EQ(host::input::set_keycode(id, 1, 256), -EINVAL); // does not fit one byte
	EXPECT_EQ(key_codes(), (std::vector<int> { key_a, key_b }));

	EXPECT_EQ(host::input::set_keycode(id, 1, key_c), 0); // B's only entry: its bit goes
	EXPECT_EQ(key_codes(), (std::vector<int> { key_a, key_c }));
	EXPECT_EQ(host::input::set_keycode(id, 0, key_d), 0); // entry 2 still holds A
	EXPECT_EQ(key_codes(), (std::vector<int> { key_a, key_d, key_c }));
	EXPECT_EQ(host::input::get_keycode(id, 0, &code), 0);
	EXPECT_EQ(code, key_d);

	host::input::Reader reader(id);
	event(ev_key, key_c, 1);
	event(ev_key, key_b, 1);
	const auto got = reader.read();
	ASSERT_EQ(got.size(), 1u);
	EXPECT_EQ(got[0].code, key_c);
}

// ----- The event nodes, /dev/input/eventN, through the system calls -----

namespace user = host::user;

class EventNode : public Input
{
protected:
	void TearDown() override
	{
		if (buffer)
			user::unmap(buffer);
		Input::TearDown();
	}

	// A read in a task of its own, left to sleep when it waits.
	host::TaskId start_read(int fd, std::size_t count, unsigned uid = 0)
	{
		return host::spawn([=, this] { got = user::read(fd, buffer, count); }, { uid, uid });
	}

	std::vector<input_event> records(long bytes) const
	{
		std::vector<input_event> out(std::size_t(bytes) / sizeof(input_event));
		const std::string raw = user::peek(buffer, out.size() * sizeof(input_event));
		std::memcpy(out.data(), raw.data(), raw.size());
		return out;
	}

	user::uaddr buffer = user::map(4096);
	long got = 0;
};

TEST_F(EventNode, ReadGivesWholeRecordsOfThisMachinesLayout)
{
	const int fd = user::open("/dev/input/event0", user::O_RDONLY);
	ASSERT_GE(fd, 0);
	host::advance(2 * host::tick_ns + 250'000); // 0.020250 s
	event(ev_key, key_a, 1);
	event(ev_key, key_a, 0);
	EXPECT_EQ(user::read(fd, buffer, sizeof(input_event) - 1), -EINVAL);
	// One and a half records' room takes one.
	const long n = user::read(fd, buffer, sizeof(input_event) * 3 / 2);
	ASSERT_EQ(n, long(sizeof(input_event)));
	auto r = records(n);
	EXPECT_EQ(r[0].input_event_sec, 0);
	EXPECT_EQ(r[0].input_event_usec, 20250);
	EXPECT_EQ(r[0].type, ev_key);
	EXPECT_EQ(r[0].code, key_a);
	EXPECT_EQ(r[0].value, 1);
	r = records(user::read(fd, buffer, 4096));
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].value, 0);
	EXPECT_EQ(user::lseek(fd, 0), -ESPIPE);
	EXPECT_EQ(user::close(fd), 0);
}

TEST_F(EventNode, ReadWaitsForAnEventUnlessNonBlocking)
{
	const int fd = user::open("/dev/input/event0", user::O_RDONLY | user::O_NONBLOCK);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(user::read(fd, buffer, 4096), -EAGAIN);
	ASSERT_EQ(user::set_flags(fd, 0), 0);
	const auto reader = start_read(fd, 4096);
	host::run_pending();
	EXPECT_TRUE(host::task_sleeping(reader));
	event(ev_key, key_b, 1); // as the driver reports, in the port's interrupt
	host::run_pending();
	ASSERT_TRUE(host::task_finished(reader));
	ASSERT_EQ(got, long(sizeof(input_event)));
	EXPECT_EQ(records(got)[0].code, key_b);
	EXPECT_EQ(user::set_flags(99, 0), -EBADF);
}

TEST_F(EventNode, WaitEndsWithASignalOrWhenTheDeviceGoes)
{
	const int fd = user::open("/dev/input/event0", user::O_RDONLY);
	const auto interrupted = start_read(fd, 4096);
	host::run_pending();
	host::send_signal(interrupted);
	host::run_pending();
	ASSERT_TRUE(host::task_finished(interrupted));
	EXPECT_EQ(got, -EINTR);

	const auto orphaned = start_read(fd, 4096);
	host::run_pending();
	ASSERT_TRUE(host::task_sleeping(orphaned));
	ASSERT_EQ(host::modules::rmmod("probe_keys"), 0);
	host::run_pending();
	ASSERT_TRUE(host::task_finished(orphaned));
	EXPECT_EQ(got, -ENODEV);
	EXPECT_EQ(user::read(fd, buffer, 4096), -ENODEV);
	EXPECT_EQ(user::open("/dev/input/event0", user::O_RDONLY), -ENOENT);
	EXPECT_EQ(user::close(fd), 0);
}

TEST_F(EventNode, EachOpenerHasItsOwnQueueFromItsOpening)
{
	const int first = user::open("/dev/input/event0", user::O_RDONLY);
	event(ev_key, key_a, 1);
	const int second = user::open("/dev/input/event0", user::O_RDONLY);
	event(ev_key, key_a, 0);
	EXPECT_EQ(user::read(first, buffer, 4096), long(2 * sizeof(input_event)));
	const auto r = records(user::read(second, buffer, 4096));
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].value, 0);
}

TEST_F(EventNode, NodesAreNamedByTheLowestFreeMinorAndBelongToRoot)
{
	ASSERT_EQ(host::input::find("Probe Keys")->minor, 0);
	const auto listed = user::list_dir("/dev/input");
	ASSERT_EQ(listed.size(), 1u);
	EXPECT_EQ(listed[0].name, "event0");
	EXPECT_EQ(listed[0].mode, 0020644u);
	user::Stat st;
	ASSERT_EQ(user::stat("/dev/input/event0", &st), 0);
	EXPECT_EQ(st.mode, 0020644u);
	EXPECT_EQ(st.uid, 0u);
	ASSERT_EQ(user::stat("/dev/input", &st), 0);
	EXPECT_EQ(st.mode, 0040755u);
	for (const char *path :
	     { "/dev/input/event1", "/dev/input/event00", "/dev/input/mouse0", "/dev/null" })
		EXPECT_EQ(user::stat(path, &st), -ENOENT) << path;

	ASSERT_EQ(host::modules::rmmod("probe_keys"), 0);
	EXPECT_TRUE(user::list_dir("/dev/input").empty());
	load("probe_keys");
	EXPECT_EQ(host::input::find("Probe Keys")->minor, 0); // freed, and given out again
}

TEST_F(EventNode, OthersMayReadAndOnlyRootWrites)
{
	bool done = host::run_as({ 1000, 1000 }, [] {
		EXPECT_GE(user::open("/dev/input/event0", user::O_RDONLY), 0);
		EXPECT_EQ(user::open("/dev/input/event0", user::O_WRONLY), -EACCES);
		EXPECT_EQ(user::open("/dev/input/event0", user::O_RDWR), -EACCES);
	});
	EXPECT_TRUE(done);

	const int fd = user::open("/dev/input/event0", user::O_WRONLY);
	ASSERT_GE(fd, 0);
	input_event records[2] {};
	records[0].type = ev_syn;
	records[0].code = 1; // SYN_CONFIG, which the device's event operation sees
	records[1] = records[0];
	user::poke(buffer, std::string_view(reinterpret_cast<const char *>(records), sizeof records));
	EXPECT_EQ(user::write(fd, buffer, sizeof records + 3), long(sizeof records)); // the part record stays
	EXPECT_EQ(keys->event_calls, 2);
	EXPECT_EQ(user::write(fd, buffer, 3), -EINVAL);
}

// The queue of an open is a ring of 64 slots, as today's evdev keeps for a
// device of keys: the 64th event that waits drops those before it, and
// SYN_DROPPED comes first, with the newest event's time.
TEST_F(EventNode, AFullQueueDropsWhatWaitsAndSaysSo)
{
	const int fd = user::open("/dev/input/event0", user::O_RDONLY);
	const auto press = [&](int times) {
		for (int i = 0; i < times; ++i) {
			event(ev_key, key_a, 1);
			event(ev_key, key_a, 0);
		}
	};
	press(31);
	event(ev_key, key_b, 1); // 63 wait: nothing is lost yet
	auto r = records(user::read(fd, buffer, 4096));
	ASSERT_EQ(r.size(), 63u);
	EXPECT_EQ(r.back().code, key_b);

	event(ev_key, key_b, 0);
	press(31);
	host::advance(host::tick_ns);
	event(ev_key, key_b, 1); // the 64th
	r = records(user::read(fd, buffer, 4096));
	ASSERT_EQ(r.size(), 2u);
	EXPECT_EQ(r[0].type, ev_syn);
	EXPECT_EQ(r[0].code, SYN_DROPPED);
	EXPECT_EQ(r[0].input_event_usec, r[1].input_event_usec);
	EXPECT_EQ(r[0].input_event_usec, long(host::tick_ns / 1000));
	EXPECT_EQ(r[1].code, key_b);
	EXPECT_EQ(r[1].value, 1);

	// The tools' readers take everything.
	host::input::Reader reader(id);
	event(ev_key, key_b, 0);
	press(100);
	EXPECT_EQ(reader.read().size(), 201u);
}

// The requests of a program such as evtest or libevdev, answered as
// evdev answers them: integers, texts and bit maps cut to the caller's
// buffer, with the length given back.
TEST_F(EventNode, RequestsDescribeTheDevice)
{
	const int fd = user::open("/dev/input/event0", user::O_RDONLY | user::O_NONBLOCK);
	const auto ask = [&](unsigned request) { return user::ioctl(fd, request, buffer); };
	const auto text = [&](long n) { return user::peek(buffer, std::size_t(n)); };
	const auto word = [&](std::size_t at = 0) {
		int v = 0;
		std::memcpy(&v, user::peek(buffer + at, sizeof v).data(), sizeof v);
		return v;
	};
	EXPECT_EQ(ask(EVIOCGVERSION), 0);
	EXPECT_EQ(word(), EV_VERSION);
	EXPECT_EQ(ask(EVIOCGID), 0);
	EXPECT_EQ(text(8), std::string("\x19\0\1\0\2\0\3\0", 8));
	EXPECT_EQ(ask(EVIOCGNAME(256)), 11);
	EXPECT_EQ(text(11), std::string("Probe Keys", 11));
	EXPECT_EQ(ask(EVIOCGNAME(5)), 5);
	EXPECT_EQ(text(5), "Probe");
	EXPECT_EQ(ask(EVIOCGPHYS(256)), 13);
	EXPECT_EQ(text(12), "probe/input0");
	EXPECT_EQ(ask(EVIOCGUNIQ(256)), -ENOENT);

	// Bit maps: as many bytes as the kernel's map has, or the buffer takes.
	const long key_bytes = long(0x200 / 8);
	EXPECT_EQ(ask(EVIOCGBIT(0, 256)), long(sizeof(long)));
	EXPECT_EQ(word(), 1 << ev_syn | 1 << ev_key);
	EXPECT_EQ(ask(EVIOCGBIT(ev_key, 256)), key_bytes);
	std::string keys(std::size_t(key_bytes), '\0');
	keys[key_a / 8] |= char(1 << key_a % 8);
	keys[key_b / 8] |= char(1 << key_b % 8);
	EXPECT_EQ(text(key_bytes), keys);
	EXPECT_EQ(ask(EVIOCGBIT(ev_key, 4)), 4);
	for (unsigned type : { EV_REL, EV_ABS, EV_MSC, EV_SW, EV_LED, EV_SND, EV_FF }) {
		EXPECT_GT(ask(EVIOCGBIT(type, 256)), 0) << type;
		EXPECT_EQ(word(), 0) << type;
	}
	EXPECT_EQ(ask(EVIOCGBIT(EV_REP, 256)), -EINVAL);
	EXPECT_EQ(ask(EVIOCGABS(0)), -EINVAL);
	EXPECT_GT(ask(EVIOCGPROP(256)), 0);
	EXPECT_EQ(ask(EVIOCGEFFECTS), 0);
	EXPECT_EQ(word(), 0);
	EXPECT_EQ(ask(EVIOCGREP), -ENOSYS);
	EXPECT_EQ(ask(0x5401), -EINVAL); // TCGETS: not a terminal

	// The keys held down, and once a program has read them, their events
	// that wait are gone.
	event(ev_key, key_b, 1);
	EXPECT_EQ(ask(EVIOCGKEY(256)), key_bytes);
	EXPECT_EQ(text(key_bytes)[key_b / 8], char(1 << key_b % 8));
	EXPECT_EQ(user::read(fd, buffer, 4096), -EAGAIN);

	ASSERT_EQ(host::modules::rmmod("probe_keys"), 0);
	EXPECT_EQ(ask(EVIOCGVERSION), -ENODEV);
	EXPECT_EQ(user::close(fd), 0);

	// A /proc file takes no requests, and is always ready.
	load("probe_files");
	const int proc = user::open("/proc/driver/probe", user::O_RDONLY);
	ASSERT_GE(proc, 0);
	EXPECT_EQ(user::ioctl(proc, EVIOCGVERSION, buffer), -ENOTTY);
	EXPECT_EQ(user::poll(proc, POLLIN, true), POLLIN | POLLOUT | POLLRDNORM | POLLWRNORM);
	EXPECT_EQ(user::close(proc), 0);
}

// The key map through the requests, by the old pair of integers and by an
// entry named by index or by scancode; the changed map is the device's.
TEST_F(EventNode, KeyMapRequestsReadAndChangeTheMap)
{
	const int fd = user::open("/dev/input/event0", user::O_RDONLY);
	const unsigned pair[2] = { 2, 0 };
	user::poke(buffer, std::string_view(reinterpret_cast<const char *>(pair), sizeof pair));
	ASSERT_EQ(user::ioctl(fd, EVIOCGKEYCODE, buffer), 0);
	unsigned got_pair[2];
	std::memcpy(got_pair, user::peek(buffer, sizeof got_pair).data(), sizeof got_pair);
	EXPECT_EQ(got_pair[1], unsigned(key_a));

	const unsigned set[2] = { 3, unsigned(key_c) };
	user::poke(buffer, std::string_view(reinterpret_cast<const char *>(set), sizeof set));
	ASSERT_EQ(user::ioctl(fd, EVIOCSKEYCODE, buffer), 0);
	int code = 0;
	ASSERT_EQ(host::input::get_keycode(id, 3, &code), 0);
	EXPECT_EQ(code, key_c);

	struct Case {
		std::uint8_t flags, len;
		std::uint16_t index;
		unsigned scancode;
		long result;
		int keycode;
	};
	const Case cases[] = {
		{ INPUT_KEYMAP_BY_INDEX, 0, 3, 0, 0, key_c },
		{ 0, 1, 0, 1, 0, key_b },
		{ 0, 2, 0, 2, 0, key_a },
		{ 0, 4, 0, 3, 0, key_c },
		{ 0, 3, 0, 1, -EINVAL, 0 },  // a scancode of three bytes
		{ 0, 4, 0, 4, -EINVAL, 0 },  // past the map
		{ 0, 33, 0, 1, -EINVAL, 0 }, // longer than a scancode
	};
	for (const Case &c : cases) {
		input_keymap_entry ke {};
		ke.flags = c.flags;
		ke.len = c.len;
		ke.index = c.index;
		std::memcpy(ke.scancode, &c.scancode, sizeof c.scancode);
		user::poke(buffer, std::string_view(reinterpret_cast<const char *>(&ke), sizeof ke));
		EXPECT_EQ(user::ioctl(fd, EVIOCGKEYCODE_V2, buffer), c.result) << c.scancode;
		std::memcpy(&ke, user::peek(buffer, sizeof ke).data(), sizeof ke);
		if (c.result == 0) {
			EXPECT_EQ(ke.keycode, unsigned(c.keycode)) << c.scancode;
		}
	}
	input_keymap_entry ke {};
	ke.flags = INPUT_KEYMAP_BY_INDEX;
	ke.index = 1;
	ke.keycode = key_d;
	user::poke(buffer, std::string_view(reinterpret_cast<const char *>(&ke), sizeof ke));
	ASSERT_EQ(user::ioctl(fd, EVIOCSKEYCODE_V2, buffer), 0);
	ASSERT_EQ(host::input::get_keycode(id, 1, &code), 0);
	EXPECT_EQ(code, key_d);
}

// A grab takes the device's events for one open alone, until it lets go or
// closes; the tools' readers see nothing meanwhile either.
TEST_F(EventNode, AGrabTakesTheEventsForOneOpen)
{
	const int first = user::open("/dev/input/event0", user::O_RDONLY | user::O_NONBLOCK);
	const int second = user::open("/dev/input/event0", user::O_RDONLY | user::O_NONBLOCK);
	host::input::Reader reader(id);
	ASSERT_EQ(user::ioctl(first, EVIOCGRAB, 1), 0);
	EXPECT_EQ(user::ioctl(second, EVIOCGRAB, 1), -EBUSY);
	EXPECT_EQ(user::ioctl(first, EVIOCGRAB, 1), -EBUSY);
	EXPECT_EQ(user::ioctl(second, EVIOCGRAB, 0), -EINVAL);
	event(ev_key, key_a, 1);
	EXPECT_EQ(user::read(first, buffer, 4096), long(sizeof(input_event)));
	EXPECT_EQ(user::read(second, buffer, 4096), -EAGAIN);
	EXPECT_TRUE(reader.read().empty());
	ASSERT_EQ(user::ioctl(first, EVIOCGRAB, 0), 0);
	event(ev_key, key_a, 0);
	EXPECT_EQ(user::read(first, buffer, 4096), long(sizeof(input_event)));
	EXPECT_EQ(user::read(second, buffer, 4096), long(sizeof(input_event)));

	ASSERT_EQ(user::ioctl(second, EVIOCGRAB, 1), 0);
	ASSERT_EQ(user::close(second), 0);
	event(ev_key, key_a, 1);
	EXPECT_EQ(user::read(first, buffer, 4096), long(sizeof(input_event)));
	EXPECT_EQ(reader.read().size(), 2u);
}

// The clock of the stamps: the kernel's since boot, or the host's wall
// clock; events that wait under the old clock are dropped for SYN_DROPPED.
TEST_F(EventNode, TheClockOfTheStampsIsTheOpensChoice)
{
	const int fd = user::open("/dev/input/event0", user::O_RDONLY);
	const auto choose = [&](int clock) {
		user::poke(buffer, std::string_view(reinterpret_cast<const char *>(&clock), sizeof clock));
		return user::ioctl(fd, EVIOCSCLOCKID, buffer);
	};
	EXPECT_EQ(choose(CLOCK_PROCESS_CPUTIME_ID), -EINVAL);
	EXPECT_EQ(choose(CLOCK_BOOTTIME), 0);
	host::advance(host::tick_ns);
	event(ev_key, key_a, 1);
	auto r = records(user::read(fd, buffer, 4096));
	ASSERT_EQ(r.size(), 1u);
	EXPECT_EQ(r[0].input_event_usec, long(host::tick_ns / 1000));

	event(ev_key, key_a, 0);
	const std::time_t before = std::time(nullptr);
	EXPECT_EQ(choose(CLOCK_REALTIME), 0);
	event(ev_key, key_a, 1);
	r = records(user::read(fd, buffer, 4096));
	ASSERT_EQ(r.size(), 2u);
	EXPECT_EQ(r[0].code, SYN_DROPPED);
	EXPECT_GE(r[1].input_event_sec, before);
}

// poll: readable while events wait, a hang-up once the device goes; a poll
// that waits ends with the event, the signal or the unplug.
TEST_F(EventNode, PollSaysWhenEventsWaitAndWhenTheDeviceGoes)
{
	const int fd = user::open("/dev/input/event0", user::O_RDONLY);
	EXPECT_EQ(user::poll(fd, POLLIN, false), POLLOUT | POLLWRNORM);
	int ready = 0;
	const auto poller = host::spawn([&] { ready = user::poll(fd, POLLIN, true); });
	host::run_pending();
	EXPECT_TRUE(host::task_sleeping(poller));
	event(ev_key, key_a, 1);
	host::run_pending();
	ASSERT_TRUE(host::task_finished(poller));
	EXPECT_EQ(ready, POLLIN | POLLRDNORM | POLLOUT | POLLWRNORM);

	user::read(fd, buffer, 4096);
	const auto interrupted = host::spawn([&] { ready = user::poll(fd, POLLIN, true); });
	host::run_pending();
	host::send_signal(interrupted);
	host::run_pending();
	EXPECT_EQ(ready, -EINTR);

	const auto orphaned = host::spawn([&] { ready = user::poll(fd, POLLIN, true); });
	host::run_pending();
	ASSERT_EQ(host::modules::rmmod("probe_keys"), 0);
	host::run_pending();
	ASSERT_TRUE(host::task_finished(orphaned));
	EXPECT_EQ(ready, POLLHUP | POLLERR);
	EXPECT_EQ(user::poll(99, POLLIN, false), -EBADF);
}

} // namespace
