// The points of host/interleave.h, for the kernel files that report them:
// one HOST_INTERLEAVE(name) line at the top of each hooked call.
#pragma once

#include <cstdint>

namespace host::detail
{

// Whether a hook is set: the points cost a test of this alone without one.
extern bool interleave_armed;
void interleave_point(const char *call, bool after);
void interleave_reset();
// time.cpp: moves virtual time forward from inside a task's call.
void clock_advance_to(std::uint64_t t);

struct InterleaveScope {
	const char *call;
	explicit InterleaveScope(const char *name) : call(name)
	{
		if (interleave_armed)
			interleave_point(call, false);
	}
	~InterleaveScope()
	{
		if (interleave_armed)
			interleave_point(call, true);
	}
	InterleaveScope(const InterleaveScope &) = delete;
	InterleaveScope &operator=(const InterleaveScope &) = delete;
};

} // namespace host::detail

#define HOST_INTERLEAVE(name) const host::detail::InterleaveScope host_interleave_scope_(name)
