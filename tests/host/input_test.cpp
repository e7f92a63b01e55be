// The input core: registration, the filter on event types, key bits and key
// states, the event reader, and the key-map requests.
#include <cerrno>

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

} // namespace
