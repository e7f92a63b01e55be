#include <functional>
#include <memory>

#include "host/kernel.h"
#include "host/serio.h"
#include "host/user.h"
#include "roundtrip.h"
#include "sim/rig.h"
#include "streams.h"

namespace bench
{

namespace
{

constexpr unsigned baud = 115200;
constexpr std::uint8_t source_code = board::to_module::source;

// Reads of one file at offset 0, each timed from the read call to its
// return; `before` runs ahead of each read, untimed. A tenth more reads
// first warm up.
Figures timed_reads(const char *path, int samples, const std::function<void()> &before, std::string *text)
{
	Figures f;
	const int fd = host::user::open(path, host::user::O_RDONLY);
	if (fd < 0) {
		f.failures = unsigned(samples);
		return f;
	}
	const host::user::uaddr buffer = host::user::map(4096);
	for (int i = -samples / 10; i < samples; i++) {
		host::user::lseek(fd, 0);
		if (before)
			before();
		const auto start = Clock::now();
		const long n = host::user::read(fd, buffer, 4096);
		const double us = since_us(start);
		if (n <= 0) {
			f.failures++;
			continue;
		}
		if (text->empty())
			*text = host::user::peek(buffer, std::size_t(n));
		if (i >= 0)
			f.us.push_back(us);
	}
	host::user::unmap(buffer);
	host::user::close(fd);
	return f;
}

} // namespace

bool measure_driver(const std::string &device, int samples, DriverFigures *out, std::string *error)
{
	// The module on the device, as micom-sim --serial wires it.
	board::RigOptions options;
	options.board.baud = baud;
	options.serial = device;
	const auto rig = board::Rig::start(options, error);
	if (!rig)
		return false;
	std::string lbo_text;
	out->lbo = timed_reads("/proc/driver/lbo", samples, nullptr, &lbo_text);
	out->charger = timed_reads("/proc/driver/charger", samples, nullptr, &out->charger_text);
	// A power read asks the slave only while no power source is known: a
	// report of source 0xFF (none) makes it unknown again before each read.
	const Bytes unknown = frame(source_code, 0, 0xFF);
	out->power = timed_reads(
	        "/proc/driver/power", samples,
	        [&] {
		        for (auto b : unknown)
			        rig->port().receive(b);
	        },
	        &out->power_text);
	return true;
}

} // namespace bench
