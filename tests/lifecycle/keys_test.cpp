// Remote keys end to end: key frames from the slave to events on the device.
#include "host/input.h"
#include "micom.h"

#include <algorithm>
#include <cerrno>

namespace
{

using test::frame;

class Keys : public test::Micom
{
protected:
	void SetUp() override
	{
		test::Micom::SetUp();
		open_reader();
	}
	void open_reader()
	{
		const auto dev = host::input::find("Skelvane IrRemocon");
		ASSERT_TRUE(dev);
		id = dev->id;
		reader = std::make_unique<host::input::Reader>(id);
	}
	void TearDown() override
	{
		reader.reset();
		test::Micom::TearDown();
	}
	// The key codes of the events read, as (code, value) pairs.
	std::vector<std::pair<int, int>> keys()
	{
		std::vector<std::pair<int, int>> got;
		for (const auto &e : reader->read()) {
			EXPECT_EQ(e.type, 1); // EV_KEY, and no synchronisation event
			got.emplace_back(e.code, e.value);
		}
		return got;
	}
	using Keystroke = std::vector<std::pair<int, int>>;
	static Keystroke stroke(int code)
	{
		return { { code, 1 }, { code, 0 } };
	}

	int id = -1;
	std::unique_ptr<host::input::Reader> reader;
};

struct key_case {
	std::uint8_t code, p1, key;
	int expected; // the key code reported, or -1 for nothing
};

const key_case key_cases[] = {
	{ 0x2A, 0x00, 0x1E, 67 },                            // KEY_F9, the first entry with a code
	{ 0x2A, 0x00, 0x22, 28 },                            // KEY_ENTER
	{ 0x2B, 0x00, 0x22, 28 },                            // the second key code works the same
	{ 0x2A, 0x7F, 0x2F, 113 },                           // KEY_MUTE; p1 makes no difference
	{ 0x2A, 0x00, 0x1D, -1 },                            // KEY_RESERVED: dropped by the input core
	{ 0x2A, 0x00, 0x30, -1 },  { 0x2A, 0x00, 0x1C, -1 }, // below the map
	{ 0x2A, 0x00, 0x31, -1 },                            // above it
	{ 0x2A, 0x00, 0xFF, -1 },  { 0x2A, 0x02, 0x22, -1 }, // a power-state frame, not a key
	{ 0x2B, 0x00, 0x30, -1 },
};

TEST_F(Keys, KeyFrameIsOneKeystroke)
{
	for (const auto &c : key_cases) {
		slave().send_now(frame(c.code, c.p1, c.key));
		EXPECT_EQ(keys(), c.expected < 0 ? Keystroke {} : stroke(c.expected))
		        << std::hex << int(c.code) << " " << int(c.key);
	}
}

TEST_F(Keys, RepeatedKeyIsReportedAgain)
{
	slave().send_now(frame(0x2A, 0, 0x1F));
	slave().send_now(frame(0x2A, 0, 0x1F));
	Keystroke twice = stroke(103);
	twice.insert(twice.end(), { { 103, 1 }, { 103, 0 } });
	EXPECT_EQ(keys(), twice);
}

TEST_F(Keys, KeyMapChangeTakesEffectAtOnceAndIsGoneAfterRebind)
{
	int code = 0;
	ASSERT_EQ(host::input::get_keycode(id, 6, &code), 0);
	EXPECT_EQ(code, 106);                               // KEY_RIGHT
	ASSERT_EQ(host::input::set_keycode(id, 6, 103), 0); // KEY_UP
	slave().send_now(frame(0x2A, 0, 0x23));
	EXPECT_EQ(keys(), stroke(103));

	// KEY_RIGHT has lost its bit; KEY_UP keeps one.
	const auto dev = host::input::find("Skelvane IrRemocon");
	const auto &codes = dev->key_codes;
	EXPECT_EQ(std::count(codes.begin(), codes.end(), 106), 0);
	EXPECT_EQ(std::count(codes.begin(), codes.end(), 103), 1);

	reader.reset();
	port().unplug();
	port().plug();
	open_reader();
	slave().send_now(frame(0x2A, 0, 0x23));
	EXPECT_EQ(keys(), stroke(106));
}

TEST_F(Keys, KeyMapRequestsOutsideTheTableAreRefused)
{
	int code = 0;
	EXPECT_EQ(host::input::get_keycode(id, 20, &code), -EINVAL);
	EXPECT_EQ(host::input::set_keycode(id, 20, 30), -EINVAL);
	EXPECT_EQ(host::input::set_keycode(id, 0, 256), -EINVAL); // does not fit a one-byte entry
}

TEST_F(Keys, EntryOf128OrMoreIsDroppedAsNegative)
{
	ASSERT_EQ(host::input::set_keycode(id, 5, 200), 0);
	slave().send_now(frame(0x2A, 0, 0x22));
	EXPECT_EQ(keys(), Keystroke {}); // sent as -56, above KEY_MAX as unsigned
	ASSERT_EQ(host::input::set_keycode(id, 5, 127), 0);
	slave().send_now(frame(0x2A, 0, 0x22));
	EXPECT_EQ(keys(), stroke(127));
}

} // namespace
