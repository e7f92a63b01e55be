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
	std::uint64_t reports = 0;              // misuse reported (host/reports.h)
};

const Counters &counters();
void reset();

// Over the program's whole life, every boot added up (counters() starts
// again at each boot). When the environment variable MICOM_HOST_TOTALS
// names a file, the program appends one line of these to it at exit:
//   host-totals program=link_test pid=812 ppid=800 boots=3 virtual_ns=40000000
//               wall_ns=912345 module_allocations=0 by_module=-
// (one line; by_module lists name:count for each module that allocated, and
// wall_ns is the time from the program's start to its exit).
struct Totals {
	std::uint64_t boots = 0;
	std::uint64_t virtual_ns = 0;         // virtual time that passed (real-time boots add none)
	std::uint64_t module_allocations = 0; // heap allocations called from any module's code
};

Totals totals();
// Heap allocations called from the code of the module `name` over the
// program's life; "" counts those whose caller lay in no loaded module.
std::uint64_t module_allocations_by(const char *name);

} // namespace host::stats
