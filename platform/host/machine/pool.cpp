// Records that the kernel takes and gives back at every system call (an
// open file, the page of a /proc read) are kept for the next taker instead
// of going back to the heap. A record that waits in its pool is poisoned for
// the address sanitizer, so that a use of it after it was given back is
// found as a use after free would be.
#include <cstddef>
#include <vector>

#include "sanitizer.h"
#ifdef MICOM_HOST_ASAN
#include <sanitizer/asan_interface.h>
#endif

#include "internal.h"

namespace host::detail
{

void sanitizer_poison([[maybe_unused]] const void *address, [[maybe_unused]] unsigned long size)
{
#ifdef MICOM_HOST_ASAN
	ASAN_POISON_MEMORY_REGION(address, size);
#endif
}

void sanitizer_unpoison([[maybe_unused]] const void *address, [[maybe_unused]] unsigned long size)
{
#ifdef MICOM_HOST_ASAN
	ASAN_UNPOISON_MEMORY_REGION(address, size);
#endif
}

struct Pool {
	unsigned long size;
	std::vector<void *> free;
};

Pool *pool_new(unsigned long record_size)
{
	return new Pool { record_size, {} };
}

void *pool_take(Pool *pool, bool *fresh)
{
	if (fresh)
		*fresh = pool->free.empty();
	if (pool->free.empty())
		return ::operator new(pool->size);
	void *record = pool->free.back();
	pool->free.pop_back();
	sanitizer_unpoison(record, pool->size);
	return record;
}

void pool_give(Pool *pool, void *record)
{
	sanitizer_poison(record, pool->size);
	pool->free.push_back(record);
}

} // namespace host::detail
