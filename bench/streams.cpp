#include "streams.h"

#include <random>

#include "wire/frame.h"
#include "wire/protocol.h"

namespace bench
{

namespace
{

namespace to_module = board::to_module;

// Codes of the status files (charger, usbhost, power with p1 0, lbo, beep,
// restart), each reported with a changing value.
constexpr std::uint8_t status_codes[] = { to_module::charger, to_module::usbhost, to_module::power,
	                                  to_module::lbo,     to_module::beep,    to_module::restart };

// True when `byte` would complete a frame with a right sum.
bool completes_frame(const board::Framer &framer, std::uint8_t byte)
{
	board::Framer next = framer;
	return next.push(byte).kind == board::Framer::Kind::frame;
}

Bytes frames(std::size_t size)
{
	Bytes out;
	for (std::size_t i = 0; out.size() + frame_size <= size; i++) {
		const std::uint8_t code = status_codes[i % std::size(status_codes)];
		const Bytes f = frame(code, 0x00, std::uint8_t(i * 7));
		out.insert(out.end(), f.begin(), f.end());
	}
	return out;
}

// Uniform random bytes, with every byte that would complete a valid frame
// drawn again: nothing is dispatched, so the stream costs framing only.
Bytes noise_from(std::uint32_t seed, std::size_t length)
{
	std::mt19937 random(seed);
	std::uniform_int_distribution<int> byte(0, 255);
	board::Framer framer;
	Bytes out;
	while (out.size() < length) {
		std::uint8_t b = std::uint8_t(byte(random));
		while (completes_frame(framer, b))
			b = std::uint8_t(byte(random));
		framer.push(b);
		out.push_back(b);
	}
	return out;
}

// True when feeding the stream again after itself completes no frame either
// (at the seam, the window holds the end of the pass before).
bool repeats_cleanly(const Bytes &stream)
{
	board::Framer framer;
	for (int pass = 0; pass < 3; pass++)
		for (std::uint8_t b : stream)
			if (framer.push(b).kind == board::Framer::Kind::frame)
				return false;
	return true;
}

Bytes noise(std::size_t size)
{
	const std::size_t length = size / frame_size * frame_size;
	for (std::uint32_t seed = 20240601;; seed++) {
		Bytes out = noise_from(seed, length);
		if (repeats_cleanly(out))
			return out;
	}
}

Bytes captures(std::size_t size)
{
	std::mt19937 random(20240602);
	std::uniform_int_distribution<int> byte(0, 255);
	const std::size_t cycle = frame_size + lockcode_code_bytes;
	Bytes out;
	while (out.size() + cycle <= size) {
		const Bytes f = frame(to_module::lockcode, 0x00, board::lockcode_follows);
		out.insert(out.end(), f.begin(), f.end());
		for (std::size_t i = 0; i < lockcode_code_bytes; i++)
			out.push_back(std::uint8_t(byte(random)));
	}
	return out;
}

} // namespace

Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	const board::Frame f = board::make_frame(code, p1, p2);
	return Bytes(f.begin(), f.end());
}

const char *name_of(Stream stream)
{
	switch (stream) {
	case Stream::frames:
		return "frames";
	case Stream::noise:
		return "noise";
	case Stream::capture:
		return "capture";
	}
	return "?";
}

bool stream_named(const std::string &name, Stream *stream)
{
	for (Stream s : all_streams)
		if (name == name_of(s)) {
			*stream = s;
			return true;
		}
	return false;
}

Bytes make_stream(Stream stream, std::size_t size)
{
	switch (stream) {
	case Stream::frames:
		return frames(size);
	case Stream::noise:
		return noise(size);
	case Stream::capture:
		return captures(size);
	}
	return {};
}

std::vector<bool> capture_bytes(const Bytes &stream)
{
	const std::size_t cycle = frame_size + lockcode_code_bytes;
	std::vector<bool> raw(stream.size());
	for (std::size_t i = 0; i < stream.size(); i++)
		raw[i] = i % cycle >= frame_size;
	return raw;
}

} // namespace bench
