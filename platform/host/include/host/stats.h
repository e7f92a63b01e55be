// What the host kernel counts, for tests and benchmarks.
#pragma once

#include <cstdint>

namespace host::stats
{

struct Counters {
	std::uint64_t schedules = 0;            // schedule() calls
	std::uint64_t wakeups = 0;              // __wake_up calls
	std::uint64_t timers_fired = 0;         // timer functions run
	std::uint64_t interrupts = 0;           // bytes delivered to a driver's interrupt
	std::uint64_t module_allocations = 0;   // heap allocations called from module code
	std::uint64_t uninitialised_timers = 0; // timers armed or deleted without init_timer
};

const Counters &counters();
void reset();

} // namespace host::stats
