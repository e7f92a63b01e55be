#include "peer.h"

#include <cstdio>
#include <sstream>

namespace test {

Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2)
{
	return { 0x55, code, p1, p2, std::uint8_t(code + p1 + p2), 0xFE };
}

Bytes hex(const std::string &text)
{
	Bytes bytes;
	std::istringstream in(text);
	std::string word;
	while (in >> word)
		bytes.push_back(std::uint8_t(std::stoul(word, nullptr, 16)));
	return bytes;
}

std::string to_hex(const Bytes &bytes)
{
	std::string text;
	char buf[4];
	for (auto b : bytes) {
		std::snprintf(buf, sizeof buf, "%02X", b);
		if (!text.empty())
			text += ' ';
		text += buf;
	}
	return text;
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
	if (pending_.size() > 6)
		pending_.erase(pending_.begin());
	if (pending_.size() < 6 || pending_[0] != 0x55 || pending_[5] != 0xFE)
		return 0;

	const std::uint8_t code = pending_[1];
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
