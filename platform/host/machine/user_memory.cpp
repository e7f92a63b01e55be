// User memory, kept apart from the kernel's: mappings in a simulated user
// address range below TASK_SIZE, backed by host storage, each followed by an
// unmapped guard page. A user address is never a host pointer to its data;
// on a 64-bit host the whole range is reserved inaccessible, so a module that
// dereferences a user pointer faults at once.
#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/faults.h"
#include "host/user.h"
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

using Mappings = std::map<uaddr, Mapping>;

struct UserMemory {
	Mappings mappings; // by start address
	// The mapping that the last access found (end() for none): a task
	// mostly reads into and writes from the same buffer, call after call.
	Mappings::iterator last = mappings.end();
	// Mappings that were unmapped, kept with their storage for the next ones.
	std::vector<Mappings::node_type> spare;
	bool copy_fault_armed = false;
	std::size_t copy_fault_after = 0;
};

constexpr std::size_t spare_most = 16;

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

// The bytes mapped from `address` on, up to `n` of them, that one mapping
// holds: their storage, and in `run` how many (0 where nothing is mapped).
// Mappings are apart by their guard pages, so a range goes on in no other.
unsigned char *mapped_run(uaddr address, std::size_t n, std::size_t *run)
{
	*run = 0;
	auto &m = memory();
	auto &maps = m.mappings;
	auto it = m.last;
	if (it == maps.end() || address < it->first || address - it->first >= it->second.bytes.size()) {
		it = maps.upper_bound(address);
		if (it == maps.begin())
			return nullptr;
		--it;
		m.last = it;
	}
	const uaddr offset = address - it->first;
	auto &bytes = it->second.bytes;
	if (offset >= bytes.size())
		return nullptr;
	*run = std::min<std::size_t>(n, bytes.size() - offset);
	return bytes.data() + offset;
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
	m.last = m.mappings.end();
	m.spare.clear();
	m.copy_fault_armed = false;
}

void user_copy_fault_reset()
{
	memory().copy_fault_armed = false;
}

unsigned long user_copy_in(void *to, uaddr from, unsigned long n)
{
	auto &m = memory();
	std::size_t limit = n;
	if (m.copy_fault_armed) {
		m.copy_fault_armed = false;
		limit = m.copy_fault_after < n ? m.copy_fault_after : n;
	}
	if (!access_ok(from, n))
		return n;
	std::size_t done = 0;
	if (const unsigned char *b = mapped_run(from, limit, &done))
		std::memcpy(to, b, done);
	std::memset(static_cast<unsigned char *>(to) + done, 0, n - done);
	return n - done;
}

unsigned long user_copy_out(uaddr to, const void *from, unsigned long n)
{
	if (!access_ok(to, n))
		return n;
	std::size_t done = 0;
	if (unsigned char *b = mapped_run(to, n, &done))
		std::memcpy(b, from, done);
	return n - done;
}

} // namespace host::detail

using namespace host::detail;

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
	auto &spare = memory().spare;
	if (spare.empty()) {
		maps[candidate].bytes.assign(size, 0);
		return candidate;
	}
	auto node = std::move(spare.back());
	spare.pop_back();
	node.key() = candidate;
	node.mapped().bytes.assign(size, 0);
	maps.insert(std::move(node));
	return candidate;
}

void unmap(uaddr address)
{
	auto &m = memory();
	m.last = m.mappings.end();
	auto node = m.mappings.extract(address);
	if (node && m.spare.size() < spare_most)
		m.spare.push_back(std::move(node));
}

void poke(uaddr address, std::string_view bytes)
{
	std::size_t run = 0;
	unsigned char *b = mapped_run(address, bytes.size(), &run);
	if (run < bytes.size())
		throw std::out_of_range("poke outside user memory");
	if (run)
		std::memcpy(b, bytes.data(), run);
}

void peek(uaddr address, std::size_t size, std::string *out)
{
	std::size_t run = 0;
	const unsigned char *b = mapped_run(address, size, &run);
	if (run < size)
		throw std::out_of_range("peek outside user memory");
	out->append(reinterpret_cast<const char *>(b), run);
}

std::string peek(uaddr address, std::size_t size)
{
	std::string out;
	peek(address, size, &out);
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
