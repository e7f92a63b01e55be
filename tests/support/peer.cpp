/*
 * Plays the slave's side of the serial line in tests. Bytes written to the port land in on_write,
 * which logs them, spots a complete frame and looks up its code among the scripted replies. The
 * reply returns through send, directly or from a timed callback. Scripting a code again replaces
 * its earlier reply.
 */
#include "peer.h"

#include <sstream>

#include "frame.h"

namespace test {

namespace {

std::vector<std::string> words_of(const std::string &text)
{
	std::vector<std::string> words;
	std::istringstream in(text);
	for (std::string word; in >> word;)
		words.push_back(word);
	return words;
}

} // namespace

Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	const board::Frame f = board::make_frame(code, p1, p2);
	return Bytes(f.begin(), f.end());
}

Bytes hex(const std::string &text)
{
	return board::parse_hex(std::span<const std::string>(words_of(text))).value();
}

std::string to_hex(const Bytes &bytes)
{
	return board::to_hex(bytes);
}

Peer::Peer(std::uint32_t type, std::string phys, bool writable)
{
	host::SerioPort::WriteFn write;
	if (writable)
		write = [this](std::uint8_t b) { return on_write(b); };
	port_ = std::make_unique<host::SerioPort>(type, phys, phys, write);
}

void Peer::answer(std::uint8_t code, Bytes reply, host::Nanos delay)
{
	replies_[code] = Reply { std::move(reply), delay, false };
}

void Peer::answer_at_once(std::uint8_t code, Bytes reply)
{
	replies_[code] = Reply { std::move(reply), 0, true };
}

void Peer::silence(std::uint8_t code)
{
	replies_.erase(code);
}

void Peer::send(const Bytes &bytes)
{
	for (auto b : bytes)
		port_->receive(b);
}

void Peer::send_at(host::Nanos when, const Bytes &bytes)
{
	// The callback holds its own copy of the bytes but only a pointer to this Peer, which must
	// still exist at `when`.
	host::at(when, [this, bytes] { send(bytes); });
}

Bytes Peer::take_wire()
{
	Bytes taken;
	taken.swap(wire_);
	return taken;
}

// Runs in the writer's context: the slave sees the byte as it is written.
int Peer::on_write(std::uint8_t byte)
{
	write_calls_++;
	wire_.push_back(byte);
	pending_.push_back(byte);
	// A sliding window of six bytes lets stray ones fall out: 00 55 C0 00 00 C0, then FE, drops
	// the 00 and leaves a frame with code C0.
	if (pending_.size() > 6)
		pending_.erase(pending_.begin());
	if (pending_.size() < 6 || pending_[0] != 0x55 || pending_[5] != 0xFE)
		return 0;

	const std::uint8_t code = pending_[1];
	// Emptied before the reply goes out, so that a write made while it is being received starts a
	// new window.
	pending_.clear();
	auto it = replies_.find(code);
	if (it == replies_.end())
		return 0;
	const Reply &reply = it->second;
	if (reply.at_once)
		send(reply.bytes);
	else
		send_at(host::now() + reply.delay, reply.bytes);
	return 0;
}

} // namespace test
