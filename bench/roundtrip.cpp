// The reply round trip in real time: the module in the host kernel on a
// real serial device, as micom-sim --serial runs it, against micom-slave on
// the other side of a pseudo-terminal pair. Timed from the read call to its
// return, for a charger read and for a power read that asks the slave.
//
// Baselines, measured the same way in the same run: the pty's own echo (six
// bytes written, six bytes back from a process that only echoes) and the
// slave model alone (a raw client writes the query frame, in one write or a
// byte per write as the driver's port writes it, and reads the answer
// frame). What the read costs above the echo is the driver's share, host
// kernel included; above the raw client, the driver's share without the
// slave model's. An lbo read, which sends nothing, gives the host kernel's
// own cost of a read call.
//
// Usage: roundtrip MICOM_SLAVE MICOM_SIM [SAMPLES]
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "roundtrip.h"
#include "streams.h"

namespace
{

using bench::Bytes;
using bench::Clock;
using bench::Figures;
using bench::since_us;

constexpr unsigned baud = 115200;
constexpr std::uint8_t charger_code = board::to_slave::charger_query,
                       source_code = board::to_slave::source_query;
constexpr double wire_us = 12 * 10 * 1e6 / baud; // query and answer, ten bits a byte
constexpr int blocks = 10;

bool make_raw(int fd)
{
	termios t {};
	if (tcgetattr(fd, &t) != 0)
		return false;
	cfmakeraw(&t);
	t.c_cc[VMIN] = 1;
	t.c_cc[VTIME] = 0;
	return tcsetattr(fd, TCSANOW, &t) == 0;
}

bool write_all(int fd, const Bytes &bytes)
{
	std::size_t done = 0;
	while (done < bytes.size()) {
		const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return false;
		done += std::size_t(n);
	}
	return true;
}

// Reads exactly `count` bytes, waiting at most a second for each.
bool read_exactly(int fd, std::size_t count, Bytes *out)
{
	out->clear();
	while (out->size() < count) {
		pollfd p { fd, POLLIN, 0 };
		const int r = ::poll(&p, 1, 1000);
		if (r < 0 && errno == EINTR)
			continue;
		if (r <= 0)
			return false;
		std::uint8_t buf[64];
		const ssize_t n = ::read(fd, buf, std::min(sizeof buf, count - out->size()));
		if (n < 0 && (errno == EINTR || errno == EAGAIN))
			continue;
		if (n <= 0)
			return false;
		out->insert(out->end(), buf, buf + n);
	}
	return true;
}

// A process that only echoes what comes in on the master side of a new
// pseudo-terminal; `client` is the other side, raw.
struct Echo {
	pid_t pid = -1;
	int client = -1;
};

std::optional<Echo> start_echo()
{
	const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
		return std::nullopt;
	const int client = ::open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (client < 0 || !make_raw(client))
		return std::nullopt;
	const pid_t pid = fork();
	if (pid < 0)
		return std::nullopt;
	if (pid == 0) {
		::close(client);
		std::uint8_t buf[256];
		for (;;) {
			const ssize_t n = ::read(master, buf, sizeof buf);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				_exit(0);
			for (ssize_t done = 0; done < n;) {
				const ssize_t w = ::write(master, buf + done, std::size_t(n - done));
				if (w <= 0)
					_exit(1);
				done += w;
			}
		}
	}
	::close(master);
	return Echo { pid, client };
}

// micom-slave --pty, with its output read by a thread of its own (it prints
// every frame it receives) once the line that names the pty has come.
struct SlaveProcess {
	pid_t pid = -1;
	std::string pty;
	std::thread drain;
};

bool start_slave(const std::string &path, SlaveProcess *slave)
{
	int out[2], in[2];
	if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0)
		return false;
	const pid_t pid = fork();
	if (pid < 0)
		return false;
	if (pid == 0) {
		dup2(in[0], STDIN_FILENO);
		dup2(out[1], STDOUT_FILENO);
		execl(path.c_str(), path.c_str(), "--pty", static_cast<char *>(nullptr));
		_exit(127);
	}
	::close(out[1]);
	::close(in[0]);
	// Its standard input stays open (and empty) while it runs: in[1] is
	// never written, and closed with the process.
	slave->pid = pid;
	std::string line;
	for (;;) {
		pollfd p { out[0], POLLIN, 0 };
		if (::poll(&p, 1, 5000) <= 0)
			return false;
		char c;
		if (::read(out[0], &c, 1) != 1)
			return false;
		if (c == '\n')
			break;
		line += c;
	}
	const std::string prefix = "pty: ";
	if (line.rfind(prefix, 0) != 0)
		return false;
	slave->pty = line.substr(prefix.size());
	slave->drain = std::thread([fd = out[0], keep = in[1]] {
		char buf[4096];
		while (::read(fd, buf, sizeof buf) > 0) {
		}
		::close(fd);
		::close(keep);
	});
	return true;
}

void stop(pid_t pid)
{
	if (pid <= 0)
		return;
	::kill(pid, SIGTERM);
	int status;
	waitpid(pid, &status, 0);
}

// Writes the bytes one write call each, as the driver's port writes them.
bool write_bytewise(int fd, const Bytes &bytes)
{
	for (std::uint8_t b : bytes)
		if (!write_all(fd, Bytes { b }))
			return false;
	return true;
}

// Six bytes out (in one write, or a write a byte), six bytes back, on a raw
// file descriptor.
Figures exchange(int fd, const Bytes &query, std::uint8_t answer_code, int samples, bool bytewise = false)
{
	Figures f;
	Bytes answer;
	for (int i = -samples / 10; i < samples; i++) {
		const auto start = Clock::now();
		const bool ok = (bytewise ? write_bytewise(fd, query) : write_all(fd, query)) &&
		                read_exactly(fd, bench::frame_size, &answer);
		const double us = since_us(start);
		if (i < 0)
			continue; // warming up
		if (!ok || (answer_code && answer[1] != answer_code)) {
			f.failures++;
			tcflush(fd, TCIOFLUSH);
			continue;
		}
		f.us.push_back(us);
	}
	return f;
}

// micom-sim itself, on the same line: its charger read must show what the
// timed reads showed.
std::string micom_sim_charger(const std::string &micom_sim, const std::string &pty)
{
	const std::string command =
	        "'" + micom_sim + "' --serial '" + pty + "' -c 'cat /proc/driver/charger' 2>&1";
	FILE *p = popen(command.c_str(), "r");
	if (!p)
		return "";
	std::string out;
	char buf[256];
	while (std::fgets(buf, sizeof buf, p))
		out += buf;
	pclose(p);
	return out;
}

double median_of(std::vector<double> v)
{
	Figures f;
	f.us = std::move(v);
	return f.median();
}

std::string share_text(double share, const char *of)
{
	return bench::fixed(share, 1) + " us above " + of;
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 3 || argc > 4) {
		std::fprintf(stderr, "usage: roundtrip MICOM_SLAVE MICOM_SIM [SAMPLES]\n");
		return 2;
	}
	const std::string slave_path = argv[1], sim_path = argv[2];
	const int samples = argc == 4 ? std::max(10, std::atoi(argv[3])) : 2000;
	std::signal(SIGPIPE, SIG_IGN);

	auto echo = start_echo();
	SlaveProcess slave;
	if (!echo || !start_slave(slave_path, &slave)) {
		std::fprintf(stderr, "roundtrip: cannot start the pty echo or %s --pty\n",
		             slave_path.c_str());
		stop(echo ? echo->pid : -1);
		stop(slave.pid);
		if (slave.drain.joinable())
			slave.drain.join();
		return 2;
	}

	const Bytes charger_query = bench::frame(charger_code, 0, 0),
	            source_query = bench::frame(source_code, 0, 0);
	const Figures echoed = exchange(echo->client, charger_query, 0, samples);
	::close(echo->client);
	stop(echo->pid);

	// The raw client and the driver take turns in blocks, so that a change
	// in the machine's load meets both alike; the driver's share above the
	// raw client is the median of the blocks' differences.
	Figures raw_charger, raw_source, bytewise_charger, bytewise_source;
	bench::DriverFigures driver;
	std::vector<double> above_raw;
	const int per_block = std::max(10, samples / blocks);
	for (int b = 0; b < blocks; b++) {
		Figures raw;
		const int fd = ::open(slave.pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
		if (fd >= 0 && make_raw(fd)) {
			raw = exchange(fd, charger_query, charger_code, per_block);
			raw_source.add(exchange(fd, source_query, source_code, per_block));
			bytewise_charger.add(exchange(fd, charger_query, charger_code, per_block, true));
			bytewise_source.add(exchange(fd, source_query, source_code, per_block, true));
		}
		if (fd >= 0)
			::close(fd);
		raw_charger.add(raw);
		bench::DriverFigures block;
		std::string error;
		if (!bench::measure_driver(slave.pty, per_block, &block, &error)) {
			std::fprintf(stderr, "roundtrip: %s\n", error.c_str());
			break;
		}
		if (!raw.us.empty() && !block.charger.us.empty())
			above_raw.push_back(block.charger.median() - raw.median());
		driver.add(block);
	}
	const Figures &charger = driver.charger, &power = driver.power;
	const std::string &charger_text = driver.charger_text, &power_text = driver.power_text;
	const std::string sim_text = micom_sim_charger(sim_path, slave.pty);
	stop(slave.pid);
	slave.drain.join();

	std::printf("pty echo: %s\nslave model, charger: %s\nslave model, source: %s\n",
	            echoed.text().c_str(), raw_charger.text().c_str(), raw_source.text().c_str());
	std::printf("charger read: %s; text %s", charger.text().c_str(), charger_text.c_str());
	std::printf("power read: %s; text %s", power.text().c_str(), power_text.c_str());
	std::printf("micom-sim --serial: %s", sim_text.c_str());

	const char *area = "Reply round trip, real time, pty";
	bench::print_row(
	        { .area = area,
	          .measure = "wire time of query and answer, 12 bytes at 115200 baud (floor on a real line)",
	          .figure = bench::fixed(wire_us / 1000, 2) + " ms" });
	bench::print_row({ .area = area,
	                   .measure = "pty echo of 6 bytes (raw client, echo process)",
	                   .figure = echoed.text() });
	bench::print_row({ .area = area,
	                   .measure = "slave model alone: charger query to answer (raw client)",
	                   .figure = raw_charger.text(),
	                   .baseline = "pty echo, median " + bench::fixed(echoed.median(), 1) + " us",
	                   .ratio = share_text(raw_charger.median() - echoed.median(), "the echo") });
	bench::print_row(
	        { .area = area,
	          .measure = "slave model alone, the query written a byte per write call as the driver's "
	                     "port writes it",
	          .figure = bytewise_charger.text(),
	          .baseline = "pty echo, median " + bench::fixed(echoed.median(), 1) + " us",
	          .ratio = share_text(bytewise_charger.median() - echoed.median(), "the echo") });
	if (!driver.lbo.us.empty())
		bench::print_row(
		        { .area = area,
		          .measure =
		                  "lbo read through the driver (sends nothing): the host kernel's cost of a "
		                  "read call in real time",
		          .figure = driver.lbo.text() });
	struct Read {
		const char *what;
		const Figures &figures, &raw, &bytewise;
	};
	for (const Read &r : { Read { "charger read through the driver, read call to return", charger,
	                              raw_charger, bytewise_charger },
	                       Read { "power read (asks the source) through the driver", power, raw_source,
	                              bytewise_source } }) {
		if (r.figures.us.empty())
			continue;
		const double share = r.figures.median() - echoed.median();
		const bool is_charger = &r.figures == &charger;
		const double over_raw =
		        is_charger ? median_of(above_raw) : r.figures.median() - r.raw.median();
		if (is_charger)
			std::printf("figure\tcharger_above_raw_us\t%.3f\n", over_raw);
		bench::print_row(
		        { .area = area,
		          .measure = r.what,
		          .figure = r.figures.text(),
		          .baseline = "pty echo, median " + bench::fixed(echoed.median(), 1) + " us",
		          .ratio = "driver's share " + share_text(share, "the echo") + "; " +
		                   share_text(over_raw, "the raw client") +
		                   (is_charger ? " (the median of " + std::to_string(above_raw.size()) +
		                                         " blocks' differences)"
		                               : "") +
		                   ", " +
		                   share_text(r.figures.median() - r.bytewise.median(),
		                              "it writing a byte a call") +
		                   ", of which a read call's own cost " +
		                   bench::fixed(driver.lbo.median(), 1) + " us",
		          .target = is_charger ? "<= 10 us above the raw client at the median" : "-",
		          .met = is_charger ? bench::yes_no(over_raw <= 10) : "-" });
	}
	const bool sim_ok = !charger_text.empty() && sim_text == charger_text;
	bench::print_row({ .area = area,
	                   .measure = "micom-sim --serial on the same line: cat /proc/driver/charger",
	                   .figure = sim_ok ? "same text as the timed reads" : "differs: " + sim_text });
	return 0;
}
