// The module loader: modules are loaded by name from the module directory,
// each load a fresh copy with its own static data.
#pragma once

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

// Where module files are looked for (default: the build's module directory;
// the environment variable MICOM_MODULE_DIR overrides it).
void set_module_dir(const std::string &dir);
std::string module_dir();

} // namespace host::modules
