// The commands on the kernel: input events and the key map, modules, the
// serial port.
#include <cerrno>
#include <cstdio>
#include <ostream>
#include <utility>

#include "commands.h"
#include "host/modules.h"
#include "wire/keys.h"

namespace shell
{

namespace
{

constexpr const char *input_name = "Skelvane IrRemocon";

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

} // namespace

std::optional<int> Shell::input_device()
{
	const auto info = host::input::find(input_name);
	if (!info) {
		fail(std::string("no input device \"") + input_name + "\"");
		return std::nullopt;
	}
	return info->id;
}

// Keeps one event node of the remote's input device open, and opens it again
// when the device comes back after an unplug; its events gather until evtest.
void Shell::poll_input()
{
	if (!target_.port())
		return;
	if (reader_) {
		for (auto &e : reader_->read())
			events_.push_back(e);
		// The record that evtest shows keeps the newest events.
		if (events_.size() > events_most) {
			events_dropped_ += events_.size() - events_most;
			events_.erase(events_.begin(), events_.end() - events_most);
		}
		if (!reader_->attached())
			reader_.reset();
	}
	if (!reader_) {
		if (const auto info = host::input::find(input_name))
			reader_ = std::make_unique<host::input::Reader>(info->id);
	}
}

void Shell::trace_key_map()
{
	if (!target_.port())
		return;
	target_.monitor().key_codes([](std::uint8_t byte) -> std::optional<int> {
		if (byte < board::remote_first_key ||
		    byte >= board::remote_first_key + board::remote_key_count)
			return std::nullopt;
		const auto info = host::input::find(input_name);
		int code = 0;
		if (!info || host::input::get_keycode(info->id, byte - board::remote_first_key, &code) < 0)
			return std::nullopt;
		return code;
	});
}

bool Shell::cmd_evtest(Args args)
{
	if (!args.empty())
		return usage("evtest");
	poll_input();
	if (events_dropped_)
		out() << "(" << std::exchange(events_dropped_, 0) << " earlier events not kept)\n";
	char head[64];
	for (const auto &e : events_) {
		std::snprintf(head, sizeof head, "Event: time %ld.%06ld, ", e.sec, e.usec);
		const char *type = board::event_type_name(e.type);
		out() << head << "type " << e.type << " (" << (type ? type : "?") << "), code "
		      << code_text(e.type, e.code) << ", value " << e.value << '\n';
	}
	events_.clear();
	return true;
}

// The key map index that a word names; nothing once "bad index" is said.
std::optional<unsigned> Shell::keymap_index_arg(const std::string &word)
{
	const auto index = keymap_index(word);
	if (!index)
		fail("bad index: " + word);
	return index;
}

bool Shell::cmd_getkeycode(Args args)
{
	if (args.size() != 1)
		return usage("getkeycode INDEX");
	const auto index = keymap_index_arg(args[0]);
	if (!index)
		return false;
	const auto device = input_device();
	if (!device)
		return false;
	int code = 0;
	const int r = host::input::get_keycode(*device, *index, &code);
	if (r < 0) {
		fail(args[0] + ": " + error_text(r));
		return false;
	}
	out() << "index " << *index << ": code " << code_text(ev_key, unsigned(code)) << '\n';
	return true;
}

bool Shell::cmd_setkeycode(Args args)
{
	if (args.size() != 2)
		return usage("setkeycode INDEX KEYCODE");
	const auto index = keymap_index_arg(args[0]);
	if (!index)
		return false;
	const auto code = key_code(args[1]);
	if (!code) {
		fail("bad key code: " + args[1] + " (a number, or a key name such as KEY_1)");
		return false;
	}
	const auto device = input_device();
	if (!device)
		return false;
	const int r = host::input::set_keycode(*device, *index, *code);
	if (r < 0) {
		fail(args[0] + " " + args[1] + ": " + error_text(r));
		return false;
	}
	return true;
}

bool Shell::cmd_insmod(Args args)
{
	return module_call(args, "insmod", "insert", host::modules::insmod);
}

bool Shell::cmd_rmmod(Args args)
{
	return module_call(args, "rmmod", "unload", host::modules::rmmod);
}

// insmod and rmmod: one module by its name, and a failure said as the
// tools of module-init-tools say it ("can't insert 'micom': ...").
bool Shell::module_call(Args args, const char *command, const char *verb, int (*call)(const std::string &))
{
	if (args.size() != 1)
		return usage(std::string(command) + " NAME");
	// Modules are root's to load and unload (CAP_SYS_MODULE).
	const int r = uid_ == 0 ? call(args[0]) : -EPERM;
	if (r < 0) {
		fail("can't " + std::string(verb) + " '" + args[0] + "': " + error_text(r));
		return false;
	}
	return true;
}

bool Shell::cmd_lsmod(Args args)
{
	if (!args.empty())
		return usage("lsmod");
	char line[128];
	out() << "Module                  Used by\n";
	for (const auto &m : host::modules::lsmod()) {
		std::snprintf(line, sizeof line, "%-23s %d", m.name.c_str(), m.refcount);
		out() << line;
		for (std::size_t i = 0; i < m.used_by.size(); i++)
			out() << (i == 0 ? ' ' : ',') << m.used_by[i];
		out() << '\n';
	}
	return true;
}

bool Shell::cmd_modinfo(Args args)
{
	if (args.size() != 1)
		return usage("modinfo NAME");
	const auto info = host::modules::modinfo(args[0]);
	if (!info) {
		fail(args[0] + ": module not found");
		return false;
	}
	out() << "filename:       " << info->filename << '\n';
	out() << "license:        " << info->license << '\n';
	out() << "description:    " << info->description << '\n';
	return true;
}

bool Shell::cmd_plug(Args args)
{
	if (!args.empty())
		return usage("plug");
	if (target_.port()->plugged()) {
		fail("the port is plugged in already");
		return false;
	}
	target_.port()->plug();
	return true;
}

bool Shell::cmd_unplug(Args args)
{
	if (!args.empty())
		return usage("unplug");
	if (!target_.port()->plugged()) {
		fail("the port is not plugged in");
		return false;
	}
	target_.port()->unplug();
	return true;
}

} // namespace shell
