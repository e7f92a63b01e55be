#include "wire/pcap.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "wire/pcapng.h"

namespace board
{

namespace
{

using namespace pcapng;

// Little-endian fields, as the byte-order magic says.
void put16(std::string &s, std::uint16_t v)
{
	s += char(v & 0xFF);
	s += char(v >> 8);
}

void put32(std::string &s, std::uint32_t v)
{
	put16(s, std::uint16_t(v & 0xFFFF));
	put16(s, std::uint16_t(v >> 16));
}

void pad(std::string &s)
{
	while (s.size() % 4 != 0)
		s += '\0';
}

void option(std::string &s, std::uint16_t code, const std::string &value)
{
	put16(s, code);
	put16(s, std::uint16_t(value.size()));
	s += value;
	pad(s);
}

std::string block(std::uint32_t type, std::string body)
{
	pad(body);
	const auto length = std::uint32_t(body.size() + 12);
	std::string b;
	put32(b, type);
	put32(b, length);
	b += body;
	put32(b, length);
	return b;
}

std::string end_of_options()
{
	std::string s;
	put16(s, opt_end);
	put16(s, 0);
	return s;
}

std::string header(const std::string &application)
{
	std::string shb;
	put32(shb, byte_order_magic);
	put16(shb, 1); // version 1.0
	put16(shb, 0);
	put32(shb, 0xFFFFFFFF); // section length not given
	put32(shb, 0xFFFFFFFF);
	option(shb, shb_userappl, application);
	shb += end_of_options();

	std::string idb;
	put16(idb, pcap_link_type);
	put16(idb, 0);
	put32(idb, 0); // no snapshot length
	option(idb, if_name, "micom line");
	option(idb, if_description,
	       "the Skelvane slave link; outbound: board to slave, inbound: slave to board");
	option(idb, if_tsresol, std::string(1, char(9))); // nanoseconds
	idb += end_of_options();
	return block(section_header, shb) + block(interface_description, idb);
}

} // namespace

std::unique_ptr<PcapWriter> PcapWriter::create(const std::string &path, const std::string &application,
                                               std::string *error)
{
	// A capture holds what crossed the line, the lock code too: it is the
	// owner's alone, also where the file was there before (a FIFO or a
	// device keeps its mode).
	const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
	if (fd < 0) {
		*error = path + ": " + std::strerror(errno);
		return nullptr;
	}
	struct stat st {
	};
	if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) && ::fchmod(fd, 0600) != 0) {
		*error = path + ": " + std::strerror(errno);
		::close(fd);
		return nullptr;
	}
	std::unique_ptr<PcapWriter> writer(new PcapWriter(fd, path));
	if (!writer->put(header(application))) {
		*error = writer->error_;
		return nullptr;
	}
	return writer;
}

PcapWriter::PcapWriter(int fd, std::string path) : fd_(fd), path_(std::move(path))
{
}

PcapWriter::~PcapWriter()
{
	::close(fd_);
}

bool PcapWriter::record(Direction direction, std::uint64_t nanos, std::uint8_t byte)
{
	if (!error_.empty())
		return false;
	std::string epb;
	put32(epb, 0); // the one interface
	put32(epb, std::uint32_t(nanos >> 32));
	put32(epb, std::uint32_t(nanos));
	put32(epb, 1); // captured
	put32(epb, 1); // on the line
	epb += char(byte);
	pad(epb);
	std::string flags;
	put32(flags, direction == Direction::to_slave ? outbound : inbound);
	option(epb, epb_flags, flags);
	epb += end_of_options();
	return put(block(enhanced_packet, epb));
}

// One write a block, so that a reader never sees half of one. A reader that
// has gone (a FIFO closed by Wireshark) ends the capture, not the program:
// SIGPIPE is held back for the write and taken if the write raised it.
bool PcapWriter::put(const std::string &block)
{
	sigset_t pipe_signal, old;
	sigemptyset(&pipe_signal);
	sigaddset(&pipe_signal, SIGPIPE);
	pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
	std::size_t done = 0;
	while (done < block.size()) {
		const ssize_t n = ::write(fd_, block.data() + done, block.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0) {
			error_ = path_ + ": write error: " + std::strerror(n < 0 ? errno : EIO);
			if (n < 0 && errno == EPIPE) {
				const timespec now {};
				sigtimedwait(&pipe_signal, nullptr, &now);
			}
			break;
		}
		done += std::size_t(n);
	}
	pthread_sigmask(SIG_SETMASK, &old, nullptr);
	return error_.empty();
}

} // namespace board
