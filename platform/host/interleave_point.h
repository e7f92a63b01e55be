// The points of host/interleave.h, for the kernel files that report them:
// one HOST_INTERLEAVE(name) line at the top of each hooked call.
#pragma once

#include <cstdint>

namespace host::detail
{

void interleave_point(const char *call, bool after);
void interleave_reset();
// time.cpp: moves virtual time forward from inside a task's call.
void clock_advance_to(std::uint64_t t);

struct InterleaveScope {
	const char *call;
	explicit InterleaveScope(const char *name) : call(name) { interleave_point(call, false); }
	~InterleaveScope() { interleave_point(call, true); }
	InterleaveScope(const InterleaveScope &) = delete;
	InterleaveScope &operator=(const InterleaveScope &) = delete;
};

} // namespace host::detail

#define HOST_INTERLEAVE(name) const host::detail::InterleaveScope host_interleave_scope_(name)
