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

#include "frame.h"
#include "pcap.h"
#include "protocol.h"

namespace board
{

class Monitor
{
public:
	using Print = std::function<void(const std::string &line)>;

	void observe(Direction direction, std::uint8_t byte);

	// The bytes the module sent since the last call.
	Bytes take_sent();

	// Traces from now on through `print`; an empty function stops tracing.
	void trace(Print print);
	bool tracing() const
	{
		return bool(print_);
	}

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
	void print_noise(Direction direction, Side &side);
	void print_captured(Direction direction, Side &side);
	void print(Direction direction, std::span<const std::uint8_t> bytes, const std::string &what);

	Side sides_[2];
	Bytes sent_;
	Print print_;
	std::unique_ptr<PcapWriter> capture_;
	Clock clock_;
	std::optional<std::string> capture_error_;
};

} // namespace board
