// A tap on the line: sees every byte that crosses it, in either direction,
// as it arrives at the other end. Keeps the bytes that the module sent (the
// wire), while tracing prints every frame as it crosses, decoded:
//   -> 55 C0 00 00 C0 FE  charger query
//   <- 55 C0 00 01 C1 FE  charger: 1
// and while capturing writes every byte to a pcapng file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wire/frame.h"
#include "wire/pcap.h"
#include "wire/protocol.h"

namespace board
{

class Monitor
{
public:
	using Print = std::function<void(const std::string &line)>;

	void observe(Direction direction, std::uint8_t byte);

	// The bytes the module sent since the last call: the last `sent_most`
	// of them, and in `dropped` how many went before those.
	static constexpr std::size_t sent_most = 65536;
	Bytes take_sent(std::uint64_t *dropped = nullptr);

	// Traces from now on through `print`; an empty function stops tracing.
	void trace(Print print);
	bool tracing() const
	{
		return bool(print_);
	}

	// The key code that the driver's key map gives a remote key byte now
	// (after setkeycode), for the trace; nothing where it does not know.
	using KeyCodes = std::function<std::optional<int>(std::uint8_t key_byte)>;
	void key_codes(KeyCodes codes)
	{
		key_codes_ = std::move(codes);
	}

	// While tracing: prints "-- no answer: charger query" for each query
	// (charger, power source, lock code) that no answer has followed since
	// it went out, and forgets them; for when the module has stopped
	// waiting (a read has ended).
	void mark_unanswered();

	// Nanoseconds since the epoch, for the capture's time stamps.
	using Clock = std::function<std::uint64_t()>;
	// Captures from now on into `writer`, which replaces any capture under
	// way; null stops capturing.
	void capture(std::unique_ptr<PcapWriter> writer, Clock clock = {});
	bool capturing() const
	{
		return bool(capture_);
	}
	// The reason a capture stopped by itself (a write failed), once.
	std::optional<std::string> take_capture_error();

	// Prints what is held that makes no frame so far (bytes between frames,
	// an incomplete frame, the lock code bytes so far).
	void flush();

	// The wire's bytes, one frame a line; bytes that make no frame on lines
	// of their own, in order.
	static std::vector<std::string> frame_lines(const Bytes &bytes);

private:
	struct Side {
		Framer framer;
		Bytes noise;                  // slid out of the window, not yet printed
		Bytes captured;               // raw lock code bytes, not yet printed
		std::size_t capture_left = 0; // lock code bytes still to come
	};
	void take(Direction direction, Side &side, std::uint8_t byte);
	std::string meaning(Direction direction, const Frame &frame) const;
	void note_query(Direction direction, const Frame &frame);
	void print_noise(Direction direction, Side &side);
	void print_captured(Direction direction, Side &side);
	void print(Direction direction, std::span<const std::uint8_t> bytes, const std::string &what);

	Side sides_[2];
	Bytes sent_;
	std::uint64_t sent_dropped_ = 0;
	Print print_;
	std::unique_ptr<PcapWriter> capture_;
	Clock clock_;
	std::optional<std::string> capture_error_;
	KeyCodes key_codes_;
	struct Query {
		std::uint8_t code; // the answer's code, the query's own
		std::string what;
	};
	static constexpr std::size_t most_unanswered = 16;
	std::vector<Query> unanswered_;
};

} // namespace board
