// The byte streams that the receive path benchmarks feed to the driver's
// interrupt, one byte per call, as the serio core would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "wire/frame.h"
#include "wire/protocol.h"

namespace bench
{

using Bytes = std::vector<std::uint8_t>;

enum class Stream {
	frames,  // valid frames whose codes the status table holds
	noise,   // random bytes in which no valid frame lines up
	capture, // a 0xE5 frame that starts a lock code, then its nine code bytes
};

constexpr Stream all_streams[] = { Stream::frames, Stream::noise, Stream::capture };

const char *name_of(Stream stream);
// "frames", "noise" or "capture"; false for anything else.
bool stream_named(const std::string &name, Stream *stream);

// About `size` bytes of the stream, always whole frames (and whole captures),
// so that the stream can be fed again and again and the receiver ends each
// pass where it started. The same bytes every time (fixed seed).
Bytes make_stream(Stream stream, std::size_t size);

// For the capture stream: which bytes are raw code bytes (true) rather than
// the frame that starts the capture.
std::vector<bool> capture_bytes(const Bytes &stream);

constexpr std::size_t frame_size = std::tuple_size_v<board::Frame>;
constexpr std::size_t lockcode_code_bytes = board::lockcode_bytes;

Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2);

} // namespace bench
