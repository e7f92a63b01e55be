// User memory, kept apart from the kernel's: mappings in a simulated user
// address range below TASK_SIZE, backed by host storage, each followed by an
// unmapped guard page. A user address is never a host pointer to its data;
// on a 64-bit host the whole range is reserved inaccessible, so a module that
// dereferences a user pointer faults at once.
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/faults.h"
#include "host/user.h"
#include "interleave_point.h"
#include "internal.h"

namespace host::detail
{
namespace
{

constexpr uaddr user_base = 0x00400000;
constexpr uaddr user_top = 0x7fff0000;
constexpr uaddr task_size = 0x80000000; // the access check's limit
constexpr uaddr page_size = 4096;

struct Mapping {
	std::vector<unsigned char> bytes;
};

struct UserMemory {
	std::map<uaddr, Mapping> mappings; // by start address
	bool copy_fault_armed = false;
	std::size_t copy_fault_after = 0;
};

UserMemory &memory()
{
	static UserMemory *m = new UserMemory;
	return *m;
}

void reserve_range()
{
	static bool done = false;
	if (done || sizeof(void *) < 8)
		return;
	done = true;
	void *want = reinterpret_cast<void *>(user_base);
	void *got = mmap(want, user_top - user_base, PROT_NONE,
	                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED_NOREPLACE, -1, 0);
	if (got != MAP_FAILED && got != want)
		munmap(got, user_top - user_base);
}

uaddr round_up(uaddr n)
{
	return (n + page_size - 1) / page_size * page_size;
}

// The byte at `address`, or null where nothing is mapped.
unsigned char *byte_at(uaddr address)
{
	auto &maps = memory().mappings;
	auto it = maps.upper_bound(address);
	if (it == maps.begin())
		return nullptr;
	--it;
	uaddr offset = address - it->first;
	if (offset >= it->second.bytes.size())
		return nullptr;
	return &it->second.bytes[offset];
}

bool access_ok(uaddr address, unsigned long size)
{
	return address <= task_size && size <= task_size - address;
}

} // namespace

void user_memory_reset()
{
	auto &m = memory();
	m.mappings.clear();
	m.copy_fault_armed = false;
}

void user_copy_fault_reset()
{
	memory().copy_fault_armed = false;
}

} // namespace host::detail

using namespace host::detail;

extern "C" {

unsigned long copy_from_user(void *to, const void *from, unsigned long n)
{
	HOST_INTERLEAVE("copy_from_user");
	auto &m = memory();
	std::size_t limit = n;
	if (m.copy_fault_armed) {
		m.copy_fault_armed = false;
		limit = m.copy_fault_after < n ? m.copy_fault_after : n;
	}
	auto address = reinterpret_cast<uaddr>(from);
	if (!access_ok(address, n))
		return n;
	auto *dest = static_cast<unsigned char *>(to);
	unsigned long done = 0;
	for (; done < limit; ++done) {
		unsigned char *b = byte_at(address + done);
		if (!b)
			break;
		dest[done] = *b;
	}
	std::memset(dest + done, 0, n - done);
	return n - done;
}

unsigned long copy_to_user(void *to, const void *from, unsigned long n)
{
	auto address = reinterpret_cast<uaddr>(to);
	if (!access_ok(address, n))
		return n;
	auto *src = static_cast<const unsigned char *>(from);
	unsigned long done = 0;
	for (; done < n; ++done) {
		unsigned char *b = byte_at(address + done);
		if (!b)
			break;
		*b = src[done];
	}
	return n - done;
}

} // extern "C"

namespace host::user
{

uaddr map(std::size_t size)
{
	reserve_range();
	auto &maps = memory().mappings;
	uaddr span = round_up(size ? size : 1) + page_size; // the mapping and its guard page
	uaddr candidate = user_base;
	for (auto &[start, mapping] : maps) {
		if (start >= candidate + span)
			break;
		candidate = start + round_up(mapping.bytes.size() ? mapping.bytes.size() : 1) + page_size;
	}
	if (candidate + span > user_top)
		throw std::runtime_error("user address space exhausted");
	maps[candidate].bytes.assign(size, 0);
	return candidate;
}

void unmap(uaddr address)
{
	memory().mappings.erase(address);
}

void poke(uaddr address, std::string_view bytes)
{
	for (std::size_t i = 0; i < bytes.size(); ++i) {
		unsigned char *b = byte_at(address + i);
		if (!b)
			throw std::out_of_range("poke outside user memory");
		*b = static_cast<unsigned char>(bytes[i]);
	}
}

std::string peek(uaddr address, std::size_t size)
{
	std::string out(size, '\0');
	for (std::size_t i = 0; i < size; ++i) {
		unsigned char *b = byte_at(address + i);
		if (!b)
			throw std::out_of_range("peek outside user memory");
		out[i] = static_cast<char>(*b);
	}
	return out;
}

uaddr kernel_address()
{
	return 0x80001000; // the first page of the kernel's own segment
}

} // namespace host::user

namespace host::faults
{

void fail_user_copy_after(std::size_t bytes)
{
	auto &m = detail::memory();
	m.copy_fault_armed = true;
	m.copy_fault_after = bytes;
}

} // namespace host::faults
