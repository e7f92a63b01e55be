// The host kernel's counters, and the allocation functions that module code
// reaches: a module is linked with its allocation calls wrapped (see
// cmake/KernelModule.cmake), so each call that module code makes lands here
// and is counted before it goes to the C library.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/stats.h"
#include "internal.h"
#include "scheduler.h"

namespace host::detail
{
namespace
{
host::stats::Counters values;
}

host::stats::Counters &counters()
{
	return values;
}

void stats_reset()
{
	values = {};
}

} // namespace host::detail

namespace host::stats
{

const Counters &counters()
{
	return detail::values;
}

void reset()
{
	detail::values = {};
}

} // namespace host::stats

namespace
{
// `caller` is the return address of the wrapper: an address in the code of
// the module that called it.
void count(const void *caller)
{
	++host::detail::counters().module_allocations;
	host::detail::totals_allocation(caller);
}
} // namespace

extern "C" {

void *__wrap_malloc(std::size_t n)
{
	count(__builtin_return_address(0));
	return std::malloc(n);
}

void *__wrap_calloc(std::size_t n, std::size_t size)
{
	count(__builtin_return_address(0));
	return std::calloc(n, size);
}

void *__wrap_realloc(void *p, std::size_t n)
{
	count(__builtin_return_address(0));
	return std::realloc(p, n);
}

void *__wrap_aligned_alloc(std::size_t alignment, std::size_t n)
{
	count(__builtin_return_address(0));
	return std::aligned_alloc(alignment, n);
}

int __wrap_posix_memalign(void **p, std::size_t alignment, std::size_t n)
{
	count(__builtin_return_address(0));
	return posix_memalign(p, alignment, n);
}

char *__wrap_strdup(const char *s)
{
	count(__builtin_return_address(0));
	return strdup(s);
}

char *__wrap_strndup(const char *s, std::size_t n)
{
	count(__builtin_return_address(0));
	return strndup(s, n);
}

// operator new and new[], plain and nothrow, under their mangled names for
// either width of size_t.
#if __SIZEOF_SIZE_T__ == 8
#define HOST_NEW_NAME(kind, tail) __wrap__Zn##kind##m##tail
#else
#define HOST_NEW_NAME(kind, tail) __wrap__Zn##kind##j##tail
#endif

void *HOST_NEW_NAME(w, )(std::size_t n)
{
	count(__builtin_return_address(0));
	return ::operator new(n);
}

void *HOST_NEW_NAME(a, )(std::size_t n)
{
	count(__builtin_return_address(0));
	return ::operator new[](n);
}

void *HOST_NEW_NAME(w, RKSt9nothrow_t)(std::size_t n, const std::nothrow_t &tag)
{
	count(__builtin_return_address(0));
	return ::operator new(n, tag);
}

void *HOST_NEW_NAME(a, RKSt9nothrow_t)(std::size_t n, const std::nothrow_t &tag)
{
	count(__builtin_return_address(0));
	return ::operator new[](n, tag);
}

} // extern "C"
