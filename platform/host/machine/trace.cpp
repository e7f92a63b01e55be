// The log of what the kernel was asked to do on a module's behalf.
#include <string>
#include <vector>

#include "host/trace.h"
#include "internal.h"
#include "scheduler.h"

namespace host::detail
{
namespace
{

std::vector<std::string> &entries()
{
	static auto *log = new std::vector<std::string>;
	return *log;
}

} // namespace

bool trace_kept = true;

void trace_keep(const char *what, const char *name)
{
	entries().push_back(std::string(what) + " " + name);
}

void trace_reset()
{
	entries().clear();
	trace_kept = true;
}

} // namespace host::detail

namespace host::trace
{

std::vector<std::string> take()
{
	std::vector<std::string> out;
	out.swap(detail::entries());
	return out;
}

void keep(bool on)
{
	detail::trace_kept = on;
}

} // namespace host::trace
