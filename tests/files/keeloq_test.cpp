// The lock code file: a 10-byte record fetched from the slave on every read.
#include "micom.h"

#include <cerrno>

namespace
{

using test::Bytes;
using test::frame;
using test::hex;

const Bytes code = hex("11 55 FE 00 FF 22 33 44 99");

Bytes record(std::uint8_t status, const Bytes &rest)
{
	Bytes r { status };
	r.insert(r.end(), rest.begin(), rest.end());
	return r;
}

const Bytes zeros(9, 0);

class Keeloq : public test::Micom
{
protected:
	Bytes read()
	{
		const auto text = cat("/proc/driver/keeloq");
		return Bytes(text.begin(), text.end());
	}
	// The slave's reply: a status frame and raw bytes after it.
	void reply(std::uint8_t status, const Bytes &raw = {})
	{
		auto bytes = frame(0xE5, 0, status);
		bytes.insert(bytes.end(), raw.begin(), raw.end());
		slave().answer(0xE5, bytes, host::tick_ns);
	}
};

TEST_F(Keeloq, CompleteCodeEndsTheReadAtOnce)
{
	reply(0x00, code);
	EXPECT_EQ(ticks_of([&] { EXPECT_EQ(read(), record(0x00, code)); }), 1u);
	EXPECT_EQ(test::to_hex(take_wire()), "55 E5 00 00 E5 FE");
}

struct event_case {
	const char *name;
	std::uint8_t status;
	Bytes raw;
	Bytes expected;
	unsigned long ticks;
};

TEST_F(Keeloq, RecordByWhatHappenedAfterTheQuery)
{
	const event_case cases[] = {
		{ "no code", 0xFF, {}, record(0xFF, zeros), 1 },
		{ "five bytes only", 0x00, hex("01 02 03 04 05"), record(0x00, zeros), 100 },
		{ "another status", 0x07, {}, record(0x07, zeros), 100 },
	};
	for (const auto &c : cases) {
		rebind();
		reply(c.status, c.raw);
		EXPECT_EQ(ticks_of([&] { EXPECT_EQ(read(), c.expected) << c.name; }), c.ticks) << c.name;
	}
}

TEST_F(Keeloq, NoReplyShowsTheLastStatusAndZeros)
{
	EXPECT_EQ(read(), record(0x00, zeros)); // nothing since load
	reply(0x07);
	read();
	slave().stop_answering(0xE5);
	EXPECT_EQ(read(), record(0x07, zeros));
}

TEST_F(Keeloq, NoCodeKeepsTheEarlierCode)
{
	reply(0x00, code);
	read();
	reply(0xFF);
	EXPECT_EQ(read(), record(0xFF, code));
}

TEST_F(Keeloq, CaptureOutlivesItsRead)
{
	reply(0x00, hex("01 02 03 04 05"));
	read();
	slave().send_now(hex("06 07 08 55")); // still code bytes: the capture ends with the ninth
	slave().send_now(frame(0xD0, 0, 4));
	EXPECT_EQ(cat("/proc/driver/lbo"), "4");
	reply(0xFF);
	// The read zeroed the five bytes it had; the four late ones landed behind them.
	EXPECT_EQ(read(), record(0xFF, hex("00 00 00 00 00 06 07 08 55")));
}

TEST_F(Keeloq, ShortReadGetsTheStartThenEndOfFile)
{
	reply(0x00, code);
	const auto r = host::user::read_all("/proc/driver/keeloq", 4);
	const Bytes whole = record(0x00, code);
	EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.end()), Bytes(whole.begin(), whole.begin() + 4));
	EXPECT_EQ(test::to_hex(take_wire()), "55 E5 00 00 E5 FE"); // one query only
}

TEST_F(Keeloq, SignalZeroesTheCodeBytes)
{
	reply(0x00, code);
	read();
	slave().answer(0xE5, frame(0xE5, 0, 0x00), 0); // status, then silence
	Bytes got;
	const auto reader = host::spawn([&] { got = read(); });
	host::advance(host::tick_ns * 5);
	host::send_signal(reader);
	ASSERT_TRUE(host::run_task(reader));
	EXPECT_EQ(got, record(0x00, zeros));
	EXPECT_LT(host::jiffies_now(), 100u);
}

TEST_F(Keeloq, OnlyItsOwnerReadsTheLockCode)
{
	reply(0x00, code);
	host::run_as({ 1000, 1000 }, [&] {
		EXPECT_EQ(host::user::open("/proc/driver/keeloq", host::user::O_RDONLY), -EACCES);
	});
	EXPECT_TRUE(take_wire().empty());
	EXPECT_EQ(read(), record(0x00, code)); // root reads it as before
}

} // namespace
