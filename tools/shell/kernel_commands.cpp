// The commands on the kernel: input events and the key map, modules, the
// serial port.
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <utility>

#include "commands.h"
#include "events.h"
#include "host/modules.h"
#include "wire/keys.h"

namespace shell
{

namespace
{

// "28 (KEY_ENTER)", as evtest names a code.
std::string code_text(unsigned type, unsigned code)
{
	const char *name = board::event_code_name(type, code);
	return std::to_string(code) + " (" + (name ? name : "?") + ")";
}

constexpr unsigned ev_key = 0x01;

// An entry of the key map: a number that the kernel's 32-bit index holds
// (whether the map has the entry is the kernel's to say).
std::optional<unsigned> keymap_index(const std::string &word)
{
	const auto n = parse_unsigned(word);
	if (!n || *n > 0xFFFFFFFFul)
		return std::nullopt;
	return unsigned(*n);
}

// A key code: a number, which the kernel checks against the codes it has,
// or a key by its name (KEY_1, ENTER). A word that starts with a digit is a
// number or nothing: "1" is code 1, not KEY_1.
std::optional<int> key_code(const std::string &word)
{
	if (!word.empty() && word[0] >= '0' && word[0] <= '9') {
		const auto n = parse_unsigned(word);
		if (!n || *n > 0x7FFFFFFFul)
			return std::nullopt;
		return int(*n);
	}
	return board::key_code_by_name(word);
}

// The remote's input device; nothing once its absence is said.
std::optional<int> input_device(Context &c)
{
	const auto device = remote_input_device();
	if (!device)
		c.fail(std::string("no input device \"") + remote_input_name + "\"");
	return device;
}

bool cmd_evtest(Context &c, Args args)
{
	if (!args.empty())
		return c.usage("evtest");
	RemoteEvents &events = *c.target.events();
	events.poll();
	std::uint64_t dropped = 0;
	const auto taken = events.take(&dropped);
	if (dropped)
		c.out << "(" << dropped << " earlier events not kept)\n";
	char head[64];
	for (const auto &e : taken) {
		std::snprintf(head, sizeof head, "Event: time %ld.%06ld, ", e.sec, e.usec);
		const char *type = board::event_type_name(e.type);
		c.out << head << "type " << e.type << " (" << (type ? type : "?") << "), code "
		      << code_text(e.type, e.code) << ", value " << e.value << '\n';
	}
	return true;
}

// The key map index that a word names; nothing once "bad index" is said.
std::optional<unsigned> keymap_index_arg(Context &c, const std::string &word)
{
	const auto index = keymap_index(word);
	if (!index)
		c.fail("bad index: " + word);
	return index;
}

bool cmd_getkeycode(Context &c, Args args)
{
	if (args.size() != 1)
		return c.usage("getkeycode INDEX");
	const auto index = keymap_index_arg(c, args[0]);
	if (!index)
		return false;
	const auto device = input_device(c);
	if (!device)
		return false;
	int code = 0;
	const int r = host::input::get_keycode(*device, *index, &code);
	if (r < 0) {
		c.fail(args[0] + ": " + error_text(r));
		return false;
	}
	c.out << "index " << *index << ": code " << code_text(ev_key, unsigned(code)) << '\n';
	return true;
}

bool cmd_setkeycode(Context &c, Args args)
{
	if (args.size() != 2)
		return c.usage("setkeycode INDEX KEYCODE");
	const auto index = keymap_index_arg(c, args[0]);
	if (!index)
		return false;
	const auto code = key_code(args[1]);
	if (!code) {
		c.fail("bad key code: " + args[1] + " (a number, or a key name such as KEY_1)");
		return false;
	}
	const auto device = input_device(c);
	if (!device)
		return false;
	const int r = host::input::set_keycode(*device, *index, *code);
	if (r < 0) {
		c.fail(args[0] + " " + args[1] + ": " + error_text(r));
		return false;
	}
	return true;
}

// insmod and rmmod: one module by its name, and a failure said as the
// tools of module-init-tools say it ("can't insert 'micom': ...").
bool module_call(Context &c, Args args, const char *command, const char *verb,
                 int (*call)(const std::string &))
{
	if (args.size() != 1)
		return c.usage(std::string(command) + " NAME");
	// Modules are root's to load and unload (CAP_SYS_MODULE).
	const int r = c.status.uid() == 0 ? call(args[0]) : -EPERM;
	if (r < 0) {
		c.fail("can't " + std::string(verb) + " '" + args[0] + "': " + error_text(r));
		return false;
	}
	return true;
}

bool cmd_insmod(Context &c, Args args)
{
	return module_call(c, args, "insmod", "insert", host::modules::insmod);
}

bool cmd_rmmod(Context &c, Args args)
{
	return module_call(c, args, "rmmod", "unload", host::modules::rmmod);
}

bool cmd_lsmod(Context &c, Args args)
{
	if (!args.empty())
		return c.usage("lsmod");
	char line[128];
	c.out << "Module                  Used by\n";
	for (const auto &m : host::modules::lsmod()) {
		std::snprintf(line, sizeof line, "%-23s %d", m.name.c_str(), m.refcount);
		c.out << line;
		for (std::size_t i = 0; i < m.used_by.size(); i++)
			c.out << (i == 0 ? ' ' : ',') << m.used_by[i];
		c.out << '\n';
	}
	return true;
}

bool cmd_modinfo(Context &c, Args args)
{
	if (args.size() != 1)
		return c.usage("modinfo NAME");
	const auto info = host::modules::modinfo(args[0]);
	if (!info) {
		c.fail(args[0] + ": module not found");
		return false;
	}
	c.out << "filename:       " << info->filename << '\n';
	c.out << "license:        " << info->license << '\n';
	c.out << "description:    " << info->description << '\n';
	return true;
}

bool cmd_plug(Context &c, Args args)
{
	if (!args.empty())
		return c.usage("plug");
	if (c.target.port()->plugged()) {
		c.fail("the port is plugged in already");
		return false;
	}
	c.target.port()->plug();
	return true;
}

bool cmd_unplug(Context &c, Args args)
{
	if (!args.empty())
		return c.usage("unplug");
	if (!c.target.port()->plugged()) {
		c.fail("the port is not plugged in");
		return false;
	}
	c.target.port()->unplug();
	return true;
}

// clang-format off
const Command rows[] = {
	{ "evtest",     "evtest",                       "the input events since the last evtest",                 needs_kernel, cmd_evtest },
	{ "getkeycode", "getkeycode INDEX",             "read an entry of the remote's key map",                  needs_kernel, cmd_getkeycode },
	{ "setkeycode", "setkeycode INDEX KEYCODE",     "change an entry of the remote's key map",                needs_kernel, cmd_setkeycode },
	{ "insmod",     "insmod NAME",                  "load a module",                                          needs_kernel, cmd_insmod },
	{ "rmmod",      "rmmod NAME",                   "unload a module",                                        needs_kernel, cmd_rmmod },
	{ "lsmod",      "lsmod",                        "the loaded modules",                                     needs_kernel, cmd_lsmod },
	{ "modinfo",    "modinfo NAME",                 "a module's file, licence and description",               needs_kernel, cmd_modinfo },
	{ "plug",       "plug",                         "add the slave's serial port",                            needs_kernel, cmd_plug },
	{ "unplug",     "unplug",                       "remove the slave's serial port",                         needs_kernel, cmd_unplug },
};
// clang-format on

} // namespace

constinit const std::span<const Command> kernel_commands = rows;

} // namespace shell
