// Two readers of one file at once: each ends within its own timeout after
// its own query, and each sees the answer that ends its wait.
#include "micom.h"

namespace
{

using test::frame;
using test::to_hex;

class Readers : public test::Micom
{
protected:
	struct Read {
		host::TaskId task;
		std::string text;
	};
	// Starts a reader and runs it until it sleeps.
	std::unique_ptr<Read> start(const char *path)
	{
		auto r = std::make_unique<Read>();
		Read *raw = r.get();
		raw->task = host::spawn([raw, path] { raw->text = cat(path); });
		host::run_pending();
		return r;
	}
	// Runs a reader to its end; false if it hangs.
	static bool finish(const Read &r)
	{
		return host::run_task(r.task, host::tick_ns * 1000);
	}
};

TEST_F(Readers, SilentSlaveNeitherReaderHangs)
{
	for (const char *path : { "/proc/driver/charger", "/proc/driver/power", "/proc/driver/keeloq" }) {
		rebind();
		const unsigned long timeout = std::string(path).ends_with("keeloq") ? 100 : 2;
		auto first = start(path);
		host::advance(host::tick_ns); // the second comes while the first waits
		auto second = start(path);
		host::send_signal(first->task); // the first gives up early
		ASSERT_TRUE(finish(*first)) << path;
		ASSERT_TRUE(finish(*second)) << path;
		// The second reader's own query, and its own timeout after it.
		const auto second_query = host::task_finished_at(first->task);
		EXPECT_LE(host::task_finished_at(second->task), second_query + timeout * host::tick_ns)
		        << path;
		EXPECT_EQ(take_wire().size(), 12u) << path;
	}
}

TEST_F(Readers, EachSeesTheAnswerToItsOwnQuery)
{
	int answers = 0;
	port().set_write([&, pending = test::Bytes {}](std::uint8_t b) mutable {
		pending.push_back(b);
		if (pending.size() == 6) {
			pending.clear();
			const std::uint8_t status = std::uint8_t(answers++);
			host::at(host::now() + host::tick_ns / 2,
			         [this, status] { slave().send_now(frame(0xC0, 0, status)); });
		}
		return 0;
	});
	auto first = start("/proc/driver/charger");
	auto second = start("/proc/driver/charger");
	ASSERT_TRUE(finish(*first));
	ASSERT_TRUE(finish(*second));
	EXPECT_EQ(first->text, "0:DC charger is plugged in and battery is charging\n");
	EXPECT_EQ(second->text, "1:DC charger is plugged in and battery is fully charged\n");
}

TEST_F(Readers, SecondLockCodeReaderDoesNotUndoTheFirstCapture)
{
	const auto code = test::hex("01 02 03 04 05 06 07 08 09");
	auto reply = frame(0xE5, 0, 0x00);
	reply.insert(reply.end(), code.begin(), code.end());
	slave().answer(0xE5, reply, host::tick_ns);

	auto first = start("/proc/driver/keeloq");
	auto second = start("/proc/driver/keeloq");
	ASSERT_TRUE(finish(*first));
	ASSERT_TRUE(finish(*second));
	const std::string expected = std::string(1, '\0') + std::string(code.begin(), code.end());
	EXPECT_EQ(first->text, expected);
	EXPECT_EQ(second->text, expected);
}

TEST_F(Readers, SignalWhileWaitingForTheTurnSendsNothing)
{
	slave().answer(0xC0, frame(0xC0, 0, 1), host::tick_ns);
	auto first = start("/proc/driver/charger");
	auto second = start("/proc/driver/charger");
	host::send_signal(second->task);
	ASSERT_TRUE(finish(*second));
	EXPECT_EQ(second->text, "-1:Unknown\n"); // the fallback, at once
	ASSERT_TRUE(finish(*first));
	EXPECT_EQ(first->text, "1:DC charger is plugged in and battery is fully charged\n");
	EXPECT_EQ(to_hex(take_wire()), "55 C0 00 00 C0 FE");
}

} // namespace
