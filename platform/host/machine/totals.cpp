// The program's totals over all its boots: boots, virtual time that passed,
// and heap allocations by module code, each attributed to the module whose
// mapping holds the caller's address. At exit, when MICOM_HOST_TOTALS names
// a file, one line of them is appended to it, so that a run of many test
// programs (ctest) can be added up afterwards.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <unistd.h>

#include "host/stats.h"
#include "internal.h"

namespace host::detail
{
namespace
{

Nanos monotonic_now()
{
	timespec ts {};
	clock_gettime(CLOCK_MONOTONIC, &ts);
	return Nanos(ts.tv_sec) * 1'000'000'000ull + Nanos(ts.tv_nsec);
}

struct Lifetime {
	Nanos started = monotonic_now();
	host::stats::Totals totals;
	std::mutex mutex; // guards by_module
	std::map<std::string, std::uint64_t> by_module;
};

void report();

// Never destroyed, so that code running at exit still counts; made while the
// program loads, so that its wall time starts there.
Lifetime &lifetime()
{
	static Lifetime *l = [] {
		auto *made = new Lifetime;
		std::atexit(report);
		return made;
	}();
	return *l;
}

[[maybe_unused]] const bool made_at_load = (lifetime(), true);

void report()
{
	const char *path = std::getenv("MICOM_HOST_TOTALS");
	if (!path || !*path)
		return;
	const Lifetime &life = lifetime();
	const host::stats::Totals &totals = life.totals;
	std::string modules;
	for (const auto &[name, count] : life.by_module)
		modules += (modules.empty() ? "" : ",") + (name.empty() ? std::string("?") : name) + ":" +
		           std::to_string(count);
	char line[512];
	const int n = std::snprintf(line, sizeof line,
	                            "host-totals program=%s pid=%ld ppid=%ld boots=%llu virtual_ns=%llu "
	                            "wall_ns=%llu module_allocations=%llu by_module=%s\n",
	                            program_invocation_short_name, long(getpid()), long(getppid()),
	                            (unsigned long long)totals.boots, (unsigned long long)totals.virtual_ns,
	                            (unsigned long long)(monotonic_now() - life.started),
	                            (unsigned long long)totals.module_allocations,
	                            modules.empty() ? "-" : modules.c_str());
	if (n <= 0)
		return;
	// One write to a file opened for appending: lines of programs that end
	// at the same time do not mix.
	const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (fd < 0)
		return;
	const ssize_t written =
	        ::write(fd, line, std::size_t(n) < sizeof line ? std::size_t(n) : sizeof line - 1);
	(void)written;
	::close(fd);
}

} // namespace

void totals_boot()
{
	++lifetime().totals.boots;
}

void totals_time(Nanos span)
{
	lifetime().totals.virtual_ns += span;
}

void totals_allocation(const void *caller)
{
	const char *name = module_at(caller);
	Lifetime &life = lifetime();
	std::lock_guard lock(life.mutex);
	++life.totals.module_allocations;
	++life.by_module[name ? name : ""];
}

} // namespace host::detail

namespace host::stats
{

Totals totals()
{
	return detail::lifetime().totals;
}

std::uint64_t module_allocations_by(const char *name)
{
	auto &life = detail::lifetime();
	std::lock_guard lock(life.mutex);
	const auto it = life.by_module.find(name ? name : "");
	return it == life.by_module.end() ? 0 : it->second;
}

} // namespace host::stats
