/*
 * Watches the bytes of both directions of the line. Each byte passed to observe may go to three
 * places: the log of bytes sent to the slave, a capture writer, and a printed trace. For the
 * trace, each direction keeps its own framer, noise and lock code state, so interleaved traffic
 * does not mix. Bytes that form no frame gather as noise and are printed ahead of the next frame
 * or bad sum.
 */
#include "monitor.h"

namespace board
{

void Monitor::observe(Direction direction, std::uint8_t byte)
{
	if (direction == Direction::to_slave)
		sent_.push_back(byte);
	if (capture_ && !capture_->record(direction, clock_(), byte)) {
		// The error is fetched before the reset destroys the writer. Recording ends at the first
		// failure, while the log and the trace go on.
		capture_error_ = capture_->error();
		capture_.reset();
	}
	if (print_)
		take(direction, sides_[int(direction)], byte);
}

void Monitor::capture(std::unique_ptr<PcapWriter> writer, Clock clock)
{
	capture_ = std::move(writer);
	clock_ = std::move(clock);
	capture_error_.reset();
}

std::optional<std::string> Monitor::take_capture_error()
{
	auto error = std::move(capture_error_);
	capture_error_.reset();
	return error;
}

Bytes Monitor::take_sent()
{
	Bytes taken;
	taken.swap(sent_);
	return taken;
}

void Monitor::trace(Print print)
{
	// Held bytes must go out through the old print function, since flush does nothing once print_
	// is empty.
	if (!print)
		flush();
	print_ = std::move(print);
	if (print_)
		for (auto &side : sides_)
			side = Side {};
}

// The lock code bytes that follow a 0xE5 frame with status 0x00 are raw
// bytes, not frames: they are shown as they are, as the module takes them.
void Monitor::take(Direction direction, Side &side, std::uint8_t byte)
{
	if (side.capture_left > 0) {
		side.captured.push_back(byte);
		if (--side.capture_left == 0)
			print_captured(direction, side);
		return;
	}
	const auto r = side.framer.push(byte);
	switch (r.kind) {
	case Framer::Kind::more:
		return;
	case Framer::Kind::slid_out:
		side.noise.push_back(r.dropped);
		return;
	case Framer::Kind::bad_sum:
		print_noise(direction, side);
		print(direction, r.bytes, "bad sum");
		return;
	case Framer::Kind::frame:
		print_noise(direction, side);
		print(direction, r.bytes, describe(direction, r.bytes));
		if (direction == Direction::to_module && r.bytes[1] == to_module::lockcode &&
		    r.bytes[3] == lockcode_follows)
			side.capture_left = lockcode_bytes;
		return;
	}
}

void Monitor::flush()
{
	if (!print_)
		return;
	for (int d = 0; d < 2; d++) {
		auto &side = sides_[d];
		const auto direction = Direction(d);
		// An unfinished lock code is printed as far as it came. Its bytes bypassed the framer, and
		// the noise was printed with the frame that started it.
		if (side.capture_left > 0) {
			print_captured(direction, side);
			continue;
		}
		const Bytes held = side.framer.flush();
		side.noise.insert(side.noise.end(), held.begin(), held.end());
		print_noise(direction, side);
	}
}

void Monitor::print_noise(Direction direction, Side &side)
{
	if (side.noise.empty())
		return;
	print(direction, side.noise, "no frame");
	side.noise.clear();
}

void Monitor::print_captured(Direction direction, Side &side)
{
	if (side.captured.empty())
		return;
	print(direction, side.captured, "lock code bytes");
	side.captured.clear();
}

void Monitor::print(Direction direction, std::span<const std::uint8_t> bytes, const std::string &what)
{
	print_(std::string(arrow(direction)) + " " + to_hex(bytes) + "  " + what);
}

std::vector<std::string> Monitor::frame_lines(const Bytes &bytes)
{
	std::vector<std::string> lines;
	Bytes loose;
	auto flush_loose = [&] {
		if (!loose.empty())
			lines.push_back(to_hex(loose));
		loose.clear();
	};
	std::size_t i = 0;
	while (i < bytes.size()) {
		// The length check comes first, as the span needs six readable bytes. On a mismatch the
		// window moves on by one byte, so a stray byte before a frame gets a line of its own.
		if (bytes.size() - i >= 6 &&
		    valid_frame(std::span<const std::uint8_t, 6>(bytes.data() + i, 6))) {
			flush_loose();
			lines.push_back(to_hex(std::span(bytes.data() + i, 6)));
			i += 6;
			continue;
		}
		loose.push_back(bytes[i++]);
	}
	flush_loose();
	return lines;
}

} // namespace board
