// The commands on the kernel: input events and the key map, modules, the
// serial port.
#include <cstdio>
#include <ostream>

#include "commands.h"
#include "host/modules.h"
#include "keys.h"

namespace shell
{

namespace
{

constexpr const char *input_name = "Skelvane IrRemocon";

const char *event_type_name(unsigned type)
{
	switch (type) {
	case 0x00:
		return "EV_SYN";
	case 0x01:
		return "EV_KEY";
	case 0x02:
		return "EV_REL";
	case 0x03:
		return "EV_ABS";
	case 0x04:
		return "EV_MSC";
	case 0x05:
		return "EV_SW";
	case 0x11:
		return "EV_LED";
	case 0x12:
		return "EV_SND";
	case 0x14:
		return "EV_REP";
	}
	return "?";
}

std::string key_text(int code)
{
	const char *name = board::key_name(code);
	return std::to_string(code) + " (" + (name ? name : "?") + ")";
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
		if (!reader_->attached())
			reader_.reset();
	}
	if (!reader_) {
		if (const auto info = host::input::find(input_name))
			reader_ = std::make_unique<host::input::Reader>(info->id);
	}
}

bool Shell::cmd_evtest(Args args)
{
	if (!args.empty())
		return usage("evtest");
	poll_input();
	char head[64];
	for (const auto &e : events_) {
		std::snprintf(head, sizeof head, "Event: time %ld.%06ld, ", e.sec, e.usec);
		out() << head << "type " << e.type << " (" << event_type_name(e.type) << "), code ";
		if (e.type == 0x01)
			out() << key_text(e.code);
		else
			out() << e.code;
		out() << ", value " << e.value << '\n';
	}
	events_.clear();
	return true;
}

bool Shell::cmd_getkeycode(Args args)
{
	const auto index = args.size() == 1 ? parse_unsigned(args[0]) : std::nullopt;
	if (!index)
		return args.size() == 1 ? (fail("bad index: " + args[0]), false) : usage("getkeycode INDEX");
	const auto device = input_device();
	if (!device)
		return false;
	int code = 0;
	const int r = host::input::get_keycode(*device, unsigned(*index), &code);
	if (r < 0) {
		fail(args[0] + ": " + error_text(r));
		return false;
	}
	out() << "index " << *index << ": code " << key_text(code) << '\n';
	return true;
}

bool Shell::cmd_setkeycode(Args args)
{
	if (args.size() != 2)
		return usage("setkeycode INDEX KEYCODE");
	const auto index = parse_unsigned(args[0]);
	if (!index) {
		fail("bad index: " + args[0]);
		return false;
	}
	std::optional<int> code = board::key_code_by_name(args[1]);
	if (!code) {
		const auto n = parse_unsigned(args[1]);
		if (n && *n <= 0xFFFF)
			code = int(*n);
	}
	if (!code) {
		fail("bad key code: " + args[1]);
		return false;
	}
	const auto device = input_device();
	if (!device)
		return false;
	const int r = host::input::set_keycode(*device, unsigned(*index), *code);
	if (r < 0) {
		fail(args[0] + " " + args[1] + ": " + error_text(r));
		return false;
	}
	return true;
}

bool Shell::cmd_insmod(Args args)
{
	if (args.size() != 1)
		return usage("insmod NAME");
	const int r = host::modules::insmod(args[0]);
	if (r < 0) {
		fail("can't insert '" + args[0] + "': " + error_text(r));
		return false;
	}
	return true;
}

bool Shell::cmd_rmmod(Args args)
{
	if (args.size() != 1)
		return usage("rmmod NAME");
	const int r = host::modules::rmmod(args[0]);
	if (r < 0) {
		fail("can't unload '" + args[0] + "': " + error_text(r));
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
