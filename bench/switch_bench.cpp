// The cost of one sleep and wake-up between two tasks: two readers of the
// pingpong module take turns on a wait queue, each turn a sleep of one and a
// wake-up by the other, as a reply wait sleeps and its interrupt wakes it.
// Timed in batches of the module's 10,000 rounds (20,000 turns); the figure
// is the median batch's time a turn.
//
// Usage: switch_bench [BATCHES]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/kernel.h"
#include "host/modules.h"
#include "host/task.h"
#include "host/user.h"
#include "roundtrip.h"

namespace
{

constexpr int rounds = 10000, turns = 2 * rounds;

// One batch: both readers to their end; microseconds a turn, or -1.
double batch()
{
	std::string ping, pong;
	host::spawn([&] { ping = host::user::read_all("/proc/driver/ping").bytes; });
	host::spawn([&] { pong = host::user::read_all("/proc/driver/pong").bytes; });
	const auto start = bench::Clock::now();
	const bool ended = host::run_until_idle();
	const double us = bench::since_us(start);
	const std::string done = std::to_string(rounds) + "\n";
	return ended && ping == done && pong == done ? us / turns : -1;
}

} // namespace

int main(int argc, char **argv)
{
	const int batches = argc > 1 ? std::max(3, std::atoi(argv[1])) : 31;
	host::boot();
	if (const int r = host::modules::insmod("pingpong")) {
		std::fprintf(stderr, "switch_bench: insmod pingpong: %s (module directory %s)\n",
		             std::strerror(-r), host::modules::module_dir().c_str());
		return 2;
	}
	bench::Figures f;
	batch(); // warming up
	for (int i = 0; i < batches; i++) {
		const double us = batch();
		if (us < 0)
			f.failures++;
		else
			f.us.push_back(us);
	}
	host::shutdown();
	if (f.us.empty()) {
		std::fprintf(stderr, "switch_bench: the readers did not take their turns\n");
		return 1;
	}
	std::printf("%s: %s a turn over %d batches of %d turns\n", host::scheduler(), f.text().c_str(),
	            batches, turns);
	std::printf("figure\thandover_us\t%.3f\n", f.median());
	return f.failures ? 1 : 0;
}
