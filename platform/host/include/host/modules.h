// The module loader: modules are loaded by name from the module directory,
// each load a fresh copy with its own static data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace host::modules
{

// 0, or -ENOENT (no such module), -EEXIST (already loaded), -ENOEXEC (the
// file cannot be loaded, e.g. a symbol the kernel does not offer; the reason
// goes to stderr), -EINTR (its init function hung), or the negative result
// of its init function. Module names are at most 55 characters.
int insmod(const std::string &name);
// 0, or -ENOENT (not loaded), -EBUSY (still referenced: an open file of it,
// a module using a symbol of it; or it has an init function and no exit
// function, and so cannot be stopped).
int rmmod(const std::string &name);

struct Loaded {
	std::string name;
	int refcount = 0;
	std::vector<std::string> used_by;
};
std::vector<Loaded> lsmod();

struct Info {
	std::string name, license, description, filename;
	std::vector<std::string> exports;
};
// From the module file, whether or not it is loaded.
std::optional<Info> modinfo(const std::string &name);

// The address of a loaded module's exported symbol, taking a reference on the
// exporter (as symbol_get does), or null. symbol_put drops the reference.
void *symbol_get(const std::string &symbol);
void symbol_put(const std::string &symbol);

// A copy of a loaded module's static data (its .data and .bss sections).
// Put back, it makes the module hold exactly what it held when the copy was
// taken, without loading it anew: a harness runs many programs from one
// state this way. The kernel's records that the data refers to (the files
// the module made, the port it bound, its input device) are not part of it:
// the caller puts the data back where those are as they were.
struct DataImage {
	struct Span {
		std::uintptr_t address;
		std::size_t size;
	};
	std::string module;
	std::uint64_t load = 0; // the load it was taken from
	std::vector<Span> spans;
	std::vector<unsigned char> bytes; // the spans' bytes, one after the other
};
// Both are called outside any task, with the module at rest: no task alive,
// no reference held on it (no open file), none of its timers armed.
// save_data: nothing when the module is not loaded or not at rest.
std::optional<DataImage> save_data(const std::string &name);
// 0, -ENOENT (the module is not loaded, or was loaded again since the copy
// was taken) or -EBUSY (not at rest).
int restore_data(const DataImage &image);

// Where module files are looked for (default: the build's module directory;
// the environment variable MICOM_MODULE_DIR overrides it).
void set_module_dir(const std::string &dir);
std::string module_dir();

} // namespace host::modules
