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

bool kept = true;

} // namespace

void trace(const char *what, const char *name)
{
	if (kept)
		entries().push_back(std::string(what) + " " + name);
}

void trace_reset()
{
	entries().clear();
	kept = true;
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
	detail::kept = on;
}

} // namespace host::trace
