// The module loader. A module is a shared object built freestanding and
// linked against nothing: its undefined symbols resolve against the program
// (the host kernel) when it is loaded. Each load opens a fresh copy of the
// file, so a module loaded again starts with fresh static data.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "host/modules.h"
#include "internal.h"
#include "sanitizer.h"
#include "scheduler.h"

#ifndef MICOM_DEFAULT_MODULE_DIR
// Loads, unloads and describes modules inside the running process, and saves or restores their
// static data. insmod opens a private copy, finds its record and mapping, lists it in the Loader
// and runs its init in process context. rmmod and modules_shutdown both end in unload, which runs
// the exit call, drops leftover records and closes the copy. The Loader's list is the shared
// state, searched by name, by record and by address, so a bare code address is enough to tell
// which module is calling.
#define MICOM_DEFAULT_MODULE_DIR "modules"
#endif

namespace host::detail
{
namespace
{

constexpr std::size_t module_name_len = 55;

// The Loader holds these by unique_ptr, so a raw pointer to one survives growth of the list and
// dies only when its entry is erased.
struct LoadedModule {
	std::string name;
	void *handle = nullptr;
	module *record = nullptr;
	std::uintptr_t lo = 0, hi = 0;                // where the copy is mapped
	std::uintptr_t bias = 0;                      // its addresses less the file's
	std::uint64_t load = 0;                       // which load of the program this is
	std::multimap<std::string, std::string> uses; // symbol -> module that took it
};

struct Loader {
	std::vector<std::unique_ptr<LoadedModule>> loaded; // in order of loading
	std::string dir;
	std::uint64_t loads = 0;
};

// Allocated once and never freed, so the list outlasts static destruction at exit.
Loader &loader()
{
	static auto *l = new Loader;
	return *l;
}

LoadedModule *find(const std::string &name)
{
	for (auto &m : loader().loaded)
		if (m->name == name)
			return m.get();
	return nullptr;
}

LoadedModule *containing(const void *address)
{
	auto a = reinterpret_cast<std::uintptr_t>(address);
	for (auto &m : loader().loaded)
		if (a >= m->lo && a < m->hi)
			return m.get();
	return nullptr;
}

LoadedModule *owning(const module *record)
{
	for (auto &m : loader().loaded)
		if (m->record == record)
			return m.get();
	return nullptr;
}

std::string file_of(const std::string &name)
{
	return host::modules::module_dir() + "/" + name + ".so";
}

// A private copy of the module file, so that the dynamic loader maps it anew.
std::string copy_of(const std::string &path)
{
	const char *tmp = std::getenv("TMPDIR");
	std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/micom-module-XXXXXX.so";
	std::vector<char> name(pattern.begin(), pattern.end());
	// mkstemps rewrites the X's in place, so it needs a writable buffer that ends in NUL.
	name.push_back('\0');
	// The 3 is the length of ".so", the suffix mkstemps must leave alone. It creates the file,
	// which is why the copy below has to overwrite an existing one.
	int fd = mkstemps(name.data(), 3);
	if (fd < 0)
		return {};
	::close(fd);
	std::error_code ec;
	std::filesystem::copy_file(path, name.data(), std::filesystem::copy_options::overwrite_existing, ec);
	if (ec) {
		::unlink(name.data());
		return {};
	}
	return name.data();
}

// Opens a fresh copy of the module's file; null (and a message) on failure.
void *open_copy(const std::string &path, int flags)
{
	std::string copy = copy_of(path);
	if (copy.empty())
		return nullptr;
	// RTLD_LOCAL keeps one module's symbols from resolving another's; exports go through
	// symbol_lookup instead. Once mapped, the copy no longer needs its name, so it is unlinked
	// whether or not the load worked.
	void *handle = dlopen(copy.c_str(), flags | RTLD_LOCAL);
	if (!handle)
		std::fprintf(stderr, "host kernel: cannot load %s: %s\n", path.c_str(), dlerror());
	::unlink(copy.c_str());
	return handle;
}

module *record_of(void *handle, const std::string &name)
{
	return static_cast<module *>(dlsym(handle, ("__this_module_" + name).c_str()));
}

// Walks the loaded objects for the one whose segments span the module's record. With a load
// address of 0x7000 and segments at 0x0 (size 0x500) and 0x1000 (size 0x300), lo is 0x7000, hi is
// 0x8300 and bias is 0x7000.
void find_mapping(LoadedModule *m)
{
	struct Search {
		void *handle;
		const void *probe;
		std::uintptr_t lo, hi, bias;
	} search { m->handle, m->record, 0, 0, 0 };
	dl_iterate_phdr(
	        [](dl_phdr_info *info, std::size_t, void *data) {
		        auto *s = static_cast<Search *>(data);
		        // Starts as an empty range, so an object without PT_LOAD segments matches no
		        // probe.
		        std::uintptr_t lo = ~std::uintptr_t(0), hi = 0;
		        for (int i = 0; i < info->dlpi_phnum; ++i) {
			        const auto &ph = info->dlpi_phdr[i];
			        if (ph.p_type != PT_LOAD)
				        continue;
			        std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
			        lo = std::min(lo, start);
			        hi = std::max(hi, std::uintptr_t(start + ph.p_memsz));
		        }
		        auto probe = reinterpret_cast<std::uintptr_t>(s->probe);
		        if (probe < lo || probe >= hi)
			        return 0;
		        s->lo = lo;
		        s->hi = hi;
		        s->bias = info->dlpi_addr;
		        // A non-zero result ends the walk.
		        return 1;
	        },
	        &search);
	m->lo = search.lo;
	m->hi = search.hi;
	m->bias = search.bias;
}

// The module's static data as its file lays it out: the .data and .bss
// sections, at their addresses in the loaded copy. Instrumentation that
// keeps sections of its own (coverage counters) is not part of it.
std::vector<host::modules::DataImage::Span> data_sections(const LoadedModule *m)
{
	std::vector<host::modules::DataImage::Span> spans;
	std::ifstream file(file_of(m->name), std::ios::binary);
	ElfW(Ehdr) eh {};
	// A header or table that cannot be read gives no spans, which save_data turns into nullopt.
	if (!file.read(reinterpret_cast<char *>(&eh), sizeof eh) || eh.e_shentsize != sizeof(ElfW(Shdr)))
		return spans;
	std::vector<ElfW(Shdr)> sections(eh.e_shnum);
	file.seekg(std::streamoff(eh.e_shoff));
	if (!file.read(reinterpret_cast<char *>(sections.data()),
	               std::streamsize(sections.size() * sizeof(ElfW(Shdr)))) ||
	    eh.e_shstrndx >= sections.size())
		return spans;
	const ElfW(Shdr) &names = sections[eh.e_shstrndx];
	std::string table(names.sh_size, '\0');
	file.seekg(std::streamoff(names.sh_offset));
	if (!file.read(table.data(), std::streamsize(table.size())))
		return spans;
	for (const auto &sh : sections) {
		// Only addresses and sizes are taken from the file, since .bss has no bytes there; the
		// contents come from memory. The name offset is checked before it indexes the table.
		if (sh.sh_name >= table.size() || !(sh.sh_flags & SHF_ALLOC) || !(sh.sh_flags & SHF_WRITE))
			continue;
		const std::string name = table.c_str() + sh.sh_name;
		if (name == ".data" || name == ".bss")
			spans.push_back({ m->bias + std::uintptr_t(sh.sh_addr), std::size_t(sh.sh_size) });
	}
	return spans;
}

// The data holds the address sanitizer's poisoned zones between the
// module's variables: the copy goes round its checks, a word at a time.
#ifdef MICOM_HOST_ASAN
#define MICOM_HOST_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define MICOM_HOST_NO_ASAN
#endif

MICOM_HOST_NO_ASAN void copy_raw(std::uintptr_t to, std::uintptr_t from, std::size_t n)
{
	std::size_t i = 0;
	// Or-ing the addresses tests both alignments at once: 0x1000 and 0x2004 leave 4, so everything
	// goes bytewise. Aligned, 20 bytes go as two words and four single bytes.
	if ((to | from) % sizeof(std::uint64_t) == 0)
		for (; i + sizeof(std::uint64_t) <= n; i += sizeof(std::uint64_t))
			*reinterpret_cast<volatile std::uint64_t *>(to + i) =
			        *reinterpret_cast<const volatile std::uint64_t *>(from + i);
	for (; i < n; ++i)
		*reinterpret_cast<volatile unsigned char *>(to + i) =
		        *reinterpret_cast<const volatile unsigned char *>(from + i);
}

// After a module has gone, whatever of it the kernel still holds is dropped,
// so that nothing calls into unmapped code.
void forget(LoadedModule *m)
{
	// Each call covers the half-open range lo to hi. Callers run this before dlclose, while the
	// range still belongs to this module.
	int left = timers_forget(m->lo, m->hi) + procfs_forget(m->lo, m->hi) + serio_forget(m->lo, m->hi) +
	           input_forget(m->lo, m->hi);
	if (left)
		report(("module " + m->name + " left " + std::to_string(left) + " kernel records behind")
		               .c_str());
}

int refcount(const LoadedModule *m)
{
	ModuleView v;
	module_view(m->record, &v);
	return v.refcount;
}

// The module may have its data put back: no task is alive that could be in
// its code, nothing holds a reference on it and none of its timers is armed
// (their records go back with the rest).
bool at_rest(const LoadedModule *m)
{
	// The task test covers the whole kernel: a sleeper anywhere counts, even one that never
	// entered this module.
	return !cpu_any_sleeping() && refcount(m) == 0 && timers_armed_in(m->lo, m->hi) == 0;
}

// A module that took several symbols is named once.
std::vector<std::string> users_of(const LoadedModule *m)
{
	std::vector<std::string> users;
	for (auto &[symbol, user] : m->uses)
		if (std::find(users.begin(), users.end(), user) == users.end())
			users.push_back(user);
	return users;
}

// Does not ask whether the module is busy; that is for the caller. The order matters: the exit
// call needs the code mapped, and erasing the list entry frees `m`, so it comes last.
void unload(LoadedModule *m)
{
	module_set_state(m->record, module_going);
	module *record = m->record;
	process_call("rmmod", [record] { module_call_exit(record); });
	forget(m);
	// Removes what this module took from others, since a leftover entry would make rmmod refuse
	// the exporter with -EBUSY.
	for (auto &other : loader().loaded)
		for (auto it = other->uses.begin(); it != other->uses.end();)
			it = it->second == m->name ? other->uses.erase(it) : std::next(it);
	dlclose(m->handle);
	auto &all = loader().loaded;
	all.erase(std::find_if(all.begin(), all.end(), [m](auto &p) { return p.get() == m; }));
}

} // namespace

const char *module_at(const void *address)
{
	const LoadedModule *m = containing(address);
	return m ? m->name.c_str() : nullptr;
}

const void *symbol_lookup(const char *name, module **owner)
{
	*owner = nullptr;
	if (const void *value = kernel_symbol_lookup(name))
		return value;
	// The kernel's own symbols win, then modules in order of loading. `owner` stays null for a
	// kernel symbol.
	for (auto &m : loader().loaded) {
		if (const void *value = module_find_export(m->record, name)) {
			*owner = m->record;
			return value;
		}
	}
	return nullptr;
}

void symbol_used(const void *caller, module *owner, const char *name, bool get)
{
	LoadedModule *exporter = owning(owner);
	LoadedModule *user = containing(caller);
	if (!exporter || !user)
		return;
	// Each get adds an entry and each put removes one, so two gets and one put still leave the
	// exporter in use. A caller outside every module is not recorded.
	if (get) {
		exporter->uses.emplace(name, user->name);
		return;
	}
	auto range = exporter->uses.equal_range(name);
	for (auto it = range.first; it != range.second; ++it) {
		if (it->second == user->name) {
			exporter->uses.erase(it);
			return;
		}
	}
}

void modules_shutdown()
{
	auto &all = loader().loaded;
	// Newest first, so a module goes before the older ones whose exports it may use. unload erases
	// the entry, so back() is read afresh each time.
	while (!all.empty())
		unload(all.back().get());
}

} // namespace host::detail

namespace host::modules
{

using namespace detail;

int insmod(const std::string &name)
{
	// A slash would let the name lead out of the module directory.
	if (name.size() > module_name_len || name.find('/') != std::string::npos)
		return -ENOENT;
	if (detail::find(name))
		return -EEXIST;
	std::string path = file_of(name);
	if (!std::filesystem::exists(path))
		return -ENOENT;
	void *handle = open_copy(path, RTLD_NOW);
	if (!handle)
		return -ENOEXEC;
	module *record = record_of(handle, name);
	if (!record) {
		std::fprintf(stderr, "host kernel: %s has no module record\n", path.c_str());
		dlclose(handle);
		return -ENOEXEC;
	}
	auto m = std::make_unique<LoadedModule>();
	m->name = name;
	m->handle = handle;
	m->record = record;
	m->load = ++loader().loads;
	find_mapping(m.get());
	LoadedModule *raw = m.get();
	// Listed before init runs, so that calls made from init can already be traced to the module by
	// address.
	loader().loaded.push_back(std::move(m));

	module_prepare(record);
	// Shared with the call, because a hung init keeps its closure after insmod has returned. The
	// starting value stands if init never delivers a result.
	auto result = std::make_shared<int>(-EINTR);
	bool ended = process_call("insmod", [record, result] { *result = module_call_init(record); });
	if (ended && *result == 0) {
		module_set_state(record, module_live);
		return 0;
	}
	module_set_state(record, module_going);
	forget(raw);
	// A hung init still sleeps in the module's code, so the copy stays mapped and listed. Its
	// state is no longer live, so rmmod answers -EBUSY and only modules_shutdown unloads it.
	if (ended) {
		dlclose(handle);
		auto &all = loader().loaded;
		all.erase(std::find_if(all.begin(), all.end(), [raw](auto &p) { return p.get() == raw; }));
	}
	return ended ? *result : -EINTR;
}

int rmmod(const std::string &name)
{
	LoadedModule *m = detail::find(name);
	if (!m)
		return -ENOENT;
	ModuleView v;
	module_view(m->record, &v);
	// Refuses a module that is not live, whose exports are in use, or that is still referenced.
	if (v.state != module_live || !m->uses.empty() || v.refcount != 0)
		return -EBUSY;
	if (v.has_init && !v.has_exit)
		return -EBUSY; // a module that can start but not stop stays
	unload(m);
	return 0;
}

std::vector<Loaded> lsmod()
{
	std::vector<Loaded> out;
	for (auto &m : loader().loaded)
		out.push_back({ m->name, refcount(m.get()), users_of(m.get()) });
	return out;
}

std::optional<Info> modinfo(const std::string &name)
{
	if (name.size() > module_name_len || name.find('/') != std::string::npos)
		return std::nullopt;
	std::string path = file_of(name);
	if (!std::filesystem::exists(path))
		return std::nullopt;
	// Lazy binding leaves function symbols unresolved until called, so a module can be described
	// without all its functions being available. This copy never enters the Loader.
	void *handle = open_copy(path, RTLD_LAZY);
	if (!handle)
		return std::nullopt;
	std::optional<Info> info;
	if (module *record = record_of(handle, name)) {
		ModuleView v;
		module_view(record, &v);
		info = Info { v.name ? v.name : name,
			      v.license ? v.license : "",
			      v.description ? v.description : "",
			      path,
			      {} };
		// Has to finish before dlclose, as the record lies in the copy.
		module_for_each_export(
		        record,
		        [](void *context, const char *symbol) {
			        static_cast<Info *>(context)->exports.push_back(symbol);
		        },
		        &*info);
	}
	dlclose(handle);
	return info;
}

// Pair each success with one symbol_put: while a reference is held, rmmod and save_data refuse the
// module.
void *symbol_get(const std::string &symbol)
{
	module *owner = nullptr;
	const void *value = symbol_lookup(symbol.c_str(), &owner);
	if (!value || !module_get(owner))
		return nullptr;
	return const_cast<void *>(value);
}

void symbol_put(const std::string &symbol)
{
	module *owner = nullptr;
	if (symbol_lookup(symbol.c_str(), &owner))
		module_release(owner);
}

std::optional<DataImage> save_data(const std::string &name)
{
	if (!holds_cpu() || in_task())
		bug("save_data inside a task");
	const LoadedModule *m = detail::find(name);
	if (!m || !at_rest(m))
		return std::nullopt;
	DataImage image;
	image.module = name;
	image.load = m->load;
	image.spans = data_sections(m);
	if (image.spans.empty())
		return std::nullopt;
	std::size_t size = 0;
	for (const auto &span : image.spans)
		size += span.size;
	// Spans are packed end to end: with .data of 24 bytes and .bss of 40, the image holds 64 and
	// .bss starts at 24. restore_data walks them in the same order.
	image.bytes.resize(size);
	std::size_t at = 0;
	for (const auto &span : image.spans) {
		copy_raw(reinterpret_cast<std::uintptr_t>(image.bytes.data() + at), span.address, span.size);
		at += span.size;
	}
	return image;
}

int restore_data(const DataImage &image)
{
	if (!holds_cpu() || in_task())
		bug("restore_data inside a task");
	const LoadedModule *m = detail::find(image.module);
	// The spans hold absolute addresses of one mapping, so an image is refused once the module has
	// been loaded again, even under the same name.
	if (!m || m->load != image.load)
		return -ENOENT;
	if (!at_rest(m))
		return -EBUSY;
	std::size_t at = 0;
	for (const auto &span : image.spans) {
		copy_raw(span.address, reinterpret_cast<std::uintptr_t>(image.bytes.data() + at), span.size);
		at += span.size;
	}
	return 0;
}

void set_module_dir(const std::string &dir)
{
	loader().dir = dir;
}

std::string module_dir()
{
	// A directory set by call comes first, then the environment, then the built-in default;
	// setting an empty one returns to the latter two.
	if (!loader().dir.empty())
		return loader().dir;
	const char *env = std::getenv("MICOM_MODULE_DIR");
	return env && *env ? env : MICOM_DEFAULT_MODULE_DIR;
}

} // namespace host::modules
