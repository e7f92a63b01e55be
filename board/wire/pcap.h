// A capture of the line for Wireshark: every byte that crosses it, one
// record a byte, with its time and its direction, written as pcapng with the
// user link type 147 (LINKTYPE_USER0). Each record goes to the file in one
// write as it is taken, so that a capture can be followed while it grows
// (a FIFO that Wireshark reads, or tail -f).
//
// The direction is the one the packet flags of pcapng carry, seen from the
// board: outbound is the module's bytes to the slave, inbound the slave's
// bytes to the module.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "wire/protocol.h"

namespace board
{

constexpr std::uint16_t pcap_link_type = 147; // LINKTYPE_USER0

class PcapWriter
{
public:
	// Creates (or truncates) `path` and writes the file's header. Null, with
	// the reason in `error`, when it cannot. `application` names the
	// program in the header.
	static std::unique_ptr<PcapWriter> create(const std::string &path, const std::string &application,
	                                          std::string *error);
	~PcapWriter();
	PcapWriter(const PcapWriter &) = delete;
	PcapWriter &operator=(const PcapWriter &) = delete;

	// One byte at `nanos` since the epoch. False once a write has failed;
	// the reason is then in error().
	bool record(Direction direction, std::uint64_t nanos, std::uint8_t byte);

	const std::string &path() const
	{
		return path_;
	}
	const std::string &error() const
	{
		return error_;
	}

private:
	PcapWriter(int fd, std::string path);
	bool put(const std::string &block);

	int fd_;
	std::string path_;
	std::string error_;
};

// A byte of a capture: who sent it, and when (nanoseconds, by the clock of
// the capture: since the epoch, or since the board's boot in virtual time).
struct CapturedByte {
	Direction direction;
	std::uint64_t nanos;
	std::uint8_t byte;
};

// The bytes of a capture of the line, in the order of its records. Nothing,
// with the reason in `error`, when the file cannot be read or is not a
// capture of this line: not pcapng, cut short or damaged, another link type,
// or a record that does not say who sent it.
std::optional<std::vector<CapturedByte>> read_capture(const std::string &path, std::string *error);

} // namespace board
