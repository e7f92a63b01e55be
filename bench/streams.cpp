#include "streams.h"

#include <random>

namespace bench
{

namespace
{

constexpr std::uint8_t head = 0x55, tail = 0xFE;
constexpr std::uint8_t lockcode_code = 0xE5, lockcode_follows = 0x00;

// Codes of the status files (charger, usbhost, power with p1 0, lbo, beep,
// restart), each reported with a changing value.
constexpr std::uint8_t status_codes[] = { 0xC0, 0xC1, 0xA2, 0xD0, 0xE4, 0xB0 };

// The receiver's framing, to tell whether a byte would complete a valid
// frame: a window of six bytes that slides by one until head and tail line
// up, and empties after a run with both in place.
class Framer
{
public:
	// True when `byte` would complete a frame with a right sum.
	bool completes_frame(std::uint8_t byte) const
	{
		Framer next = *this;
		return next.push(byte);
	}
	// Takes the byte; true when it completed a frame with a right sum.
	bool push(std::uint8_t byte)
	{
		window_[count_] = byte;
		if (count_ + 1 < frame_size) {
			count_++;
			return false;
		}
		if (window_[0] == head && window_[5] == tail) {
			count_ = 0;
			return window_[4] == std::uint8_t(window_[1] + window_[2] + window_[3]);
		}
		for (std::size_t i = 0; i + 1 < frame_size; i++)
			window_[i] = window_[i + 1];
		count_ = frame_size - 1;
		return false;
	}

private:
	std::uint8_t window_[frame_size] = {};
	std::size_t count_ = 0;
};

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
	Framer framer;
	Bytes out;
	while (out.size() < length) {
		std::uint8_t b = std::uint8_t(byte(random));
		while (framer.completes_frame(b))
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
	Framer framer;
	for (int pass = 0; pass < 3; pass++)
		for (std::uint8_t b : stream)
			if (framer.push(b))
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
		const Bytes f = frame(lockcode_code, 0x00, lockcode_follows);
		out.insert(out.end(), f.begin(), f.end());
		for (std::size_t i = 0; i < lockcode_code_bytes; i++)
			out.push_back(std::uint8_t(byte(random)));
	}
	return out;
}

} // namespace

Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	return { head, code, p1, p2, std::uint8_t(code + p1 + p2), tail };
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
