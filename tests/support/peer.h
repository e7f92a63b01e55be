// A scripted slave for tests: it sees only the bytes of the line. It records
// every byte the driver writes, and answers complete frames as scripted:
// at once (while the query is still being written), after a delay, or never.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/kernel.h"
#include "host/serio.h"

namespace test {

using Bytes = std::vector<std::uint8_t>;

// The six bytes of a valid frame.
Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2);
// "55 C0 00 00 C0 FE" -> bytes.
Bytes hex(const std::string &text);
std::string to_hex(const Bytes &bytes);

constexpr std::uint32_t micom_port_type = host::ircon_port_type;

class Peer {
public:
	explicit Peer(std::uint32_t type = micom_port_type, std::string phys = "serio0", bool writable = true);

	host::SerioPort &port() { return *port_; }

	// Answers every frame with this code that the driver sends.
	// delay 0 with at_once: from inside the write of the frame's last byte.
	void answer(std::uint8_t code, Bytes reply, host::Nanos delay = 0);
	void answer_at_once(std::uint8_t code, Bytes reply);
	void silence(std::uint8_t code);

	// Puts bytes on the line now (in interrupt context), one at a time.
	void send(const Bytes &bytes);
	void send_at(host::Nanos when, const Bytes &bytes);

	// Every byte written since the last take_wire(), and the number of write calls.
	Bytes take_wire();
	const Bytes &wire() const { return wire_; }
	int write_calls() const { return write_calls_; }

private:
	struct Reply {
		Bytes bytes;
		host::Nanos delay = 0;
		bool at_once = false;
	};
	int on_write(std::uint8_t byte);

	std::unique_ptr<host::SerioPort> port_;
	Bytes wire_, pending_;
	int write_calls_ = 0;
	std::map<std::uint8_t, Reply> replies_;
};

} // namespace test
