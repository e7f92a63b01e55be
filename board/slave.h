// The slave microcontroller of the Skelvane board, as the module meets it:
// bytes on the serial line and nothing else. It keeps the charger status,
// the power source, the lbo value and the lock code, answers the module's
// queries, takes its commands into a decoded log, and sends reports and
// remote-control keys of its own. It can be told to stay silent, to answer
// late, or to garble its answers.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "agenda.h"
#include "frame.h"
#include "protocol.h"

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
	};

	Slave(Agenda &agenda, Line line);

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
	void take(const Frame &frame);
	void answer(Bytes bytes);
	Bytes lockcode_bytes_to_send() const;
	void log(std::string entry);

	static constexpr std::size_t max_log = 4096; // the oldest entries go first

	Agenda &agenda_;
	Line line_;
	Settings settings_;
	Framer framer_;
	std::vector<std::string> log_;
	LogFn on_log_;
	Counts counts_;
};

} // namespace board
