// The kernel's reports of misuse, kept until a test takes them.
#include <cstdio>
#include <mutex>

#include "host/reports.h"
#include "internal.h"

namespace host::detail
{
namespace
{

// Collects warnings under a mutex: report() prints each one at once, counts it and keeps its text
// until take() empties the list, while pending() only looks at the size.
struct Reports {
	std::mutex mutex;
	std::vector<std::string> kept;
};

Reports &reports()
{
	static auto *r = new Reports;
	return *r;
}

} // namespace

void report(const char *what)
{
	std::fprintf(stderr, "host kernel WARNING: %s\n", what);
	std::fflush(stderr);
	++counters().reports;
	auto &r = reports();
	std::lock_guard lock(r.mutex);
	r.kept.emplace_back(what);
}

} // namespace host::detail

namespace host::reports
{

std::vector<std::string> take()
{
	auto &r = detail::reports();
	std::lock_guard lock(r.mutex);
	std::vector<std::string> taken;
	// Swapping under the lock hands over each report once and leaves the list empty.
	taken.swap(r.kept);
	return taken;
}

std::size_t pending()
{
	auto &r = detail::reports();
	std::lock_guard lock(r.mutex);
	return r.kept.size();
}

} // namespace host::reports
