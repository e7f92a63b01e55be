// The slave microcontroller of the Skelvane board, as the module meets it:
// bytes on the serial line and nothing else. It keeps the charger status,
// the power source, the lbo value and the lock code, answers the module's
// queries, takes its commands into a decoded log, and sends reports and
// remote-control keys of its own. It can be told to stay silent, to answer
// late, or to garble its answers; and, for tests, to answer a code with
// bytes of their choosing, late or from inside the write of the query.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/agenda.h"
#include "wire/frame.h"
#include "wire/protocol.h"

namespace board
{

// Status byte and nine code bytes, as the slave sends them for code 0xE5.
// The code bytes follow the frame only when the status is 0x00.
struct LockCode {
	std::uint8_t status = lockcode_follows;
	std::array<std::uint8_t, lockcode_bytes> code {};
};

// Reports that the slave sends of its own accord.
enum class Report {
	charger,   // 0xC0 with the charger status
	source,    // 0xC2 with the power source
	lbo,       // 0xD0 with the lbo value
	lockcode,  // 0xE5 with the status, and the code bytes
	power_off, // 0xE0, p2 0x01
	navi,      // 0x2B, p2 0x30
};

std::optional<Report> report_by_name(std::string_view name);

class Slave
{
public:
	// Puts bytes on the line towards the module, one after another.
	using Line = std::function<void(std::span<const std::uint8_t>)>;
	using LogFn = std::function<void(const std::string &entry)>;

	struct Settings {
		std::uint8_t charger = 1; // fully charged
		std::uint8_t source = 1;  // remote control
		std::uint8_t lbo = 0;
		std::optional<LockCode> lockcode; // none
		bool silent = false;              // answers no query
		unsigned delay_ticks = 0;         // before each answer
		bool garble = false;              // answers go out with a wrong sum
		bool log = true;                  // keeps the decoded log (take_log)
	};

	// `line` puts bytes on the line as the line's timing has it; `now` (if
	// given, else `line`) hands them to the module at once, in the caller's
	// context.
	Slave(Agenda &agenda, Line line, Line now = {});

	// A byte from the module, as it arrives.
	void receive(std::uint8_t byte);

	Settings &settings()
	{
		return settings_;
	}
	const Settings &settings() const
	{
		return settings_;
	}

	// At once, as the slave's own: a report, a remote key (code 0x2A with
	// the key byte in p2), a frame, or raw bytes.
	void report(Report report);
	void key(std::uint8_t key_byte);
	void send_frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2);
	void send_raw(std::span<const std::uint8_t> bytes);
	// Raw bytes at once, in the caller's context (`now` above).
	void send_now(std::span<const std::uint8_t> bytes);

	// Answers every frame with this code with exactly `reply`, `delay` after
	// the frame's last byte came in (the whole reply at that moment), in
	// place of its own answer and whatever the settings say.
	void answer(std::uint8_t code, Bytes reply, host::Nanos delay = 0);
	// The same, from inside the write of the frame's last byte.
	void answer_at_once(std::uint8_t code, Bytes reply);
	// Back to its own answer (or none) for frames with this code.
	void stop_answering(std::uint8_t code);
	// Answers the next run of six bytes with head and tail, whatever it
	// holds, with `reply`, from inside the write of its last byte: once, and
	// in place of any other answer to it.
	void answer_next_frame(std::span<const std::uint8_t> reply);
	// Sends the answer to the next frame now, if no frame has taken it.
	void send_next_frame_answer();

	// What the slave received, decoded, since the last call: one entry a
	// frame ("beep 1000 Hz 200 ms"), and "bad sum: ..." for a frame whose
	// sum is wrong.
	std::vector<std::string> take_log();

	// What came from the module since the slave started: valid frames, runs
	// with head and tail but a wrong sum, and bytes that made no frame.
	struct Counts {
		std::uint64_t frames = 0, bad_sums = 0, stray = 0;
	};
	const Counts &counts() const
	{
		return counts_;
	}
	// Also hands every entry to `fn` as it is made.
	void on_log(LogFn fn)
	{
		on_log_ = std::move(fn);
	}

private:
	struct Script {
		Bytes reply;
		host::Nanos delay = 0;
		bool at_once = false;
	};
	void take(const Frame &frame);
	void reply(Bytes bytes);
	Bytes lockcode_bytes_to_send() const;
	bool logging() const
	{
		return settings_.log || on_log_;
	}
	void log(std::string entry);

	static constexpr std::size_t max_log = 4096; // the oldest entries go first

	Agenda &agenda_;
	Line line_, now_;
	Settings settings_;
	std::map<std::uint8_t, Script> scripts_;
	Bytes next_answer_, sending_; // kept from answer to answer
	bool next_armed_ = false;
	Framer framer_;
	std::vector<std::string> log_;
	LogFn on_log_;
	Counts counts_;
};

} // namespace board
