// The commands on files: cat, hexdump, echo, printf, ls, user; and the
// completion of the board's paths at the prompt.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>

#include "commands.h"
#include "host/task.h"
#include "host/user.h"
#include "wire/frame.h"

namespace shell
{

namespace
{

// Mode bits as ls prints them.
std::string mode_string(unsigned mode)
{
	constexpr unsigned type_mask = 0170000, directory = 0040000, regular = 0100000, link = 0120000,
	                   character = 0020000;
	std::string text;
	switch (mode & type_mask) {
	case directory:
		text = "d";
		break;
	case character:
		text = "c";
		break;
	case link:
		text = "l";
		break;
	case regular:
	case 0:
		text = "-";
		break;
	default:
		text = "?";
	}
	const char *rwx = "rwxrwxrwx";
	for (int bit = 8; bit >= 0; bit--)
		text += (mode >> bit) & 1 ? rwx[8 - bit] : '-';
	return text;
}

// As hexdump -C: offset, sixteen bytes in two groups of eight, the bytes as
// characters; a run of equal lines shows as one line and a '*'; the length
// last.
void hexdump(std::ostream &out, const std::string &bytes)
{
	char text[32];
	bool squeezing = false;
	for (std::size_t offset = 0; offset < bytes.size(); offset += 16) {
		const std::string line = bytes.substr(offset, 16);
		if (offset >= 16 && line.size() == 16 && line == bytes.substr(offset - 16, 16)) {
			if (!squeezing)
				out << "*\n";
			squeezing = true;
			continue;
		}
		squeezing = false;
		std::snprintf(text, sizeof text, "%08zx  ", offset);
		out << text;
		for (std::size_t i = 0; i < 16; i++) {
			if (i == 8)
				out << ' ';
			if (i < line.size()) {
				std::snprintf(text, sizeof text, "%02x ",
				              static_cast<unsigned char>(line[i]));
				out << text;
			} else {
				out << "   ";
			}
		}
		out << " |";
		for (const char c : line)
			out << (c >= 0x20 && c < 0x7F ? c : '.');
		out << "|\n";
	}
	if (!bytes.empty()) {
		std::snprintf(text, sizeof text, "%08zx\n", bytes.size());
		out << text;
	}
}

// The escapes of printf(1): \n \t \r \a \b \f \v \\ \" \' \xHH (one or two
// digits) and \NNN (octal, one to three digits).
std::size_t escape(const std::string &format, std::size_t i, std::string &out)
{
	const char c = i < format.size() ? format[i] : '\0';
	switch (c) {
	case 'n':
		out += '\n';
		return i + 1;
	case 't':
		out += '\t';
		return i + 1;
	case 'r':
		out += '\r';
		return i + 1;
	case 'a':
		out += '\a';
		return i + 1;
	case 'b':
		out += '\b';
		return i + 1;
	case 'f':
		out += '\f';
		return i + 1;
	case 'v':
		out += '\v';
		return i + 1;
	case '\\':
		out += '\\';
		return i + 1;
	case '"':
		out += '"';
		return i + 1;
	case '\'':
		out += '\'';
		return i + 1;
	case 'x': {
		int value = 0, digits = 0;
		while (digits < 2 && i + 1 + digits < format.size() &&
		       board::hex_digit(format[i + 1 + digits]) >= 0)
			value = value * 16 + board::hex_digit(format[i + 1 + digits++]);
		if (digits == 0) {
			out += "\\x";
			return i + 1;
		}
		out += char(value);
		return i + 1 + digits;
	}
	}
	if (c >= '0' && c <= '7') {
		int value = 0, digits = 0;
		while (digits < 3 && i + digits < format.size() && format[i + digits] >= '0' &&
		       format[i + digits] <= '7')
			value = value * 8 + (format[i + digits++] - '0');
		out += char(value);
		return i + digits;
	}
	out += '\\';
	return i;
}

// Widths and precisions beyond an argument's own length.
constexpr std::size_t field_most = 65536;

// One conversion of printf appended to `text`; -1, with nothing appended,
// when its field would be longer than `most`.
template <typename T>
int format_field(std::string *text, const std::string &directive, std::size_t most, T value)
{
	const int n = std::snprintf(nullptr, 0, directive.c_str(), value);
	if (n < 0 || std::size_t(n) > most)
		return -1;
	const std::size_t at = text->size();
	text->resize(at + std::size_t(n) + 1);
	std::snprintf(text->data() + at, std::size_t(n) + 1, directive.c_str(), value);
	text->resize(at + std::size_t(n));
	return n;
}

// Runs `body` as the user `uid`, in a task of that user's where it is not
// root.
template <typename F> bool as_user(unsigned uid, F body)
{
	if (uid == 0) {
		body();
		return true;
	}
	return host::run_as({ uid, uid }, body);
}

} // namespace

bool write_file(Status &status, const std::string &path, std::string_view bytes)
{
	namespace user = host::user;
	int fd = -1;
	long written = 0;
	as_user(status.uid(), [&] {
		fd = user::open(path, user::O_WRONLY);
		if (fd < 0)
			return;
		const user::uaddr buffer = user::map(bytes.size() + 1);
		user::poke(buffer, bytes);
		written = user::write(fd, buffer, bytes.size());
		user::unmap(buffer);
		user::close(fd);
	});
	// A file that cannot be opened is the shell's error, as a redirection's.
	// The board's kernel has /proc and /dev alone: a path elsewhere is a
	// file of the PC, which the shell does not write.
	if (fd < 0) {
		const bool board = path.rfind("/proc/", 0) == 0 || path.rfind("/dev/", 0) == 0;
		if (fd == -ENOENT && !board) {
			status.fail("can't create " + path +
			            ": the board has no such file (its files are under /proc and "
			            "/dev; the PC's files take no output here)");
			return false;
		}
		status.fail("can't create " + path + ": " + error_text(fd));
		return false;
	}
	if (written < 0) {
		status.fail("write error: " + error_text(written));
		return false;
	}
	return true;
}

// A file's bytes as the shell's user reads them, read to the end; what was
// read before an error is kept. A character device (the remote's event node)
// is no file to read to its end: its reads wait for the next event.
namespace
{

bool read_file(Context &c, const std::string &path, std::string *bytes)
{
	long mode = 0;
	host::user::ReadAll r;
	as_user(c.status.uid(), [&] {
		mode = host::user::mode_of(path);
		if ((mode & 0170000) != 0020000)
			r = host::user::read_all(path, 4096);
	});
	// A query that the read sent and that no answer has followed: the
	// module has stopped waiting for it.
	c.target.monitor().mark_unanswered();
	if (mode >= 0 && (mode & 0170000) == 0020000) {
		c.fail(path + ": a character device, whose reads wait for events; evtest shows them");
		return false;
	}
	*bytes += r.bytes;
	if (r.error < 0) {
		c.fail(path + ": " + error_text(r.error));
		return false;
	}
	return true;
}

bool cmd_cat(Context &c, Args args)
{
	if (args.empty())
		return c.usage("cat PATH...");
	bool ok = true;
	for (const auto &path : args) {
		std::string bytes;
		ok = read_file(c, path, &bytes) && ok;
		c.out << bytes;
	}
	return ok;
}

bool cmd_hexdump(Context &c, Args args)
{
	if (args.empty())
		return c.usage("hexdump PATH...");
	std::string bytes;
	bool ok = true;
	for (const auto &path : args)
		ok = read_file(c, path, &bytes) && ok;
	hexdump(c.out, bytes);
	return ok;
}

bool cmd_echo(Context &c, Args args)
{
	bool newline = true;
	if (!args.empty() && args[0] == "-n") {
		newline = false;
		args = args.subspan(1);
	}
	std::string text;
	for (std::size_t i = 0; i < args.size(); i++) {
		if (i > 0)
			text += ' ';
		text += args[i];
	}
	if (newline)
		text += '\n';
	c.out << text;
	return true;
}

// As printf(1): the escapes, and conversions with flags, a field width and
// a precision (%5d, %-8s, %02x, %.3s); the format is used again while
// arguments are left, and a conversion without one takes "" or 0.
bool cmd_printf(Context &c, Args args)
{
	if (args.empty())
		return c.usage("printf FORMAT [ARG...]");
	const std::string &format = args[0];
	std::size_t next_arg = 1;
	const auto arg = [&]() -> std::string {
		return next_arg < args.size() ? args[next_arg++] : std::string();
	};
	std::string text;
	for (;;) {
		const std::size_t taken = next_arg;
		for (std::size_t i = 0; i < format.size();) {
			const char ch = format[i];
			if (ch == '\\') {
				i = escape(format, i + 1, text);
				continue;
			}
			if (ch != '%' || i + 1 == format.size()) {
				text += ch;
				i++;
				continue;
			}
			if (format[i + 1] == '%') {
				text += '%';
				i += 2;
				continue;
			}
			const std::size_t flags_end = format.find_first_not_of("-+ #0123456789.", i + 1);
			const std::string flags = format.substr(
			        i, (flags_end == std::string::npos ? format.size() : flags_end) - i);
			if (flags_end == std::string::npos) {
				c.fail(flags + ": missing conversion");
				return false;
			}
			const char conversion = format[flags_end];
			i = flags_end + 1;
			if (flags.find('.', flags.find('.') + 1) != std::string::npos) {
				c.fail(flags + conversion + ": invalid conversion");
				return false;
			}
			const bool integer = std::strchr("diuoxX", conversion) != nullptr;
			const std::string directive = flags + (integer ? "ll" : "") + conversion;
			// A field of any argument's length; past that, widths and
			// precisions up to a limit.
			std::size_t most = field_most;
			int n = 0;
			if (conversion == 's') {
				const std::string a = arg();
				most += a.size();
				n = format_field(&text, directive, most, a.c_str());
			} else if (conversion == 'c') {
				const std::string a = arg();
				n = format_field(&text, directive, most, a.empty() ? 0 : a[0]);
			} else if (integer) {
				const std::string a = arg();
				char *end = nullptr;
				errno = 0;
				const long long number = a.empty() ? 0 : std::strtoll(a.c_str(), &end, 0);
				if (!a.empty() && (*end != '\0' || errno != 0)) {
					c.fail("invalid number: " + a);
					return false;
				}
				n = format_field(&text, directive, most, number);
			} else {
				c.fail(flags + conversion + ": invalid conversion");
				return false;
			}
			// %c of an empty argument is a NUL byte, as in printf(1).
			if (n < 0) {
				c.fail(flags + conversion + ": field too wide");
				return false;
			}
		}
		if (next_arg >= args.size() || next_arg == taken)
			break;
	}
	c.out << text;
	return true;
}

bool cmd_ls(Context &c, Args args)
{
	bool long_format = false;
	if (!args.empty() && args[0] == "-l") {
		long_format = true;
		args = args.subspan(1);
	}
	std::vector<std::string> paths(args.begin(), args.end());
	if (paths.empty())
		paths.push_back("/proc/driver");
	bool ok = true;
	for (const auto &path : paths) {
		long mode = 0;
		as_user(c.status.uid(), [&] { mode = host::user::mode_of(path); });
		if (mode < 0) {
			c.fail(path + ": " + error_text(mode));
			ok = false;
			continue;
		}
		std::vector<host::user::DirEntry> entries;
		if ((mode & 0170000) == 0040000)
			as_user(c.status.uid(), [&] { entries = host::user::list_dir(path); });
		else
			entries.push_back({ path, unsigned(mode) });
		for (const auto &e : entries) {
			if (long_format)
				c.out << mode_string(e.mode) << ' ';
			c.out << e.name << '\n';
		}
	}
	return ok;
}

bool cmd_user(Context &c, Args args)
{
	const auto uid = args.size() == 1 ? parse_unsigned(args[0]) : std::nullopt;
	if (!uid || *uid > 65535) {
		// The commands after it must not take it for done: they still run
		// as the user they ran as, and the message says so.
		const unsigned now = c.status.uid();
		c.fail("usage: user UID (0 to 65535); the commands still run as " +
		       (now == 0 ? std::string("root") : "user " + std::to_string(now)));
		return false;
	}
	c.status.set_uid(unsigned(*uid));
	return true;
}

// clang-format off
const Command rows[] = {
	{ "cat",        "cat PATH...",                  "print files as they are",                                needs_kernel, cmd_cat },
	{ "hexdump",    "hexdump PATH...",              "print files as hexadecimal bytes (as hexdump -C)",       needs_kernel, cmd_hexdump },
	{ "echo",       "echo [-n] WORDS > PATH",       "write the words and a line end in one write",            needs_none,   cmd_echo },
	{ "printf",     "printf FORMAT [ARG...] > PATH", "write FORMAT as printf(1) does (%5d %-8s %x %c, \\n \\xHH)", needs_none, cmd_printf },
	{ "ls",         "ls [-l] [PATH...]",            "list /proc/driver or PATH",                              needs_kernel, cmd_ls },
	{ "user",       "user UID",                     "act as user UID from now on (0: root)",                  needs_kernel, cmd_user },
};
// clang-format on

} // namespace

constinit const std::span<const Command> file_commands = rows;

// What the tab key completes at the prompt away from a command's start: the
// paths of the board's own files (/proc/driver/..., /dev/input/...), as its
// user sees them.
namespace
{

// The directories that the board's files hang from. Above them nothing can
// be listed, so their own names are offered from here.
const char *const roots[] = { "/proc/driver/", "/dev/input/" };

constexpr unsigned directory_type = 0040000, type_mask = 0170000;

bool starts_with(std::string_view text, std::string_view prefix)
{
	return text.substr(0, prefix.size()) == prefix;
}

} // namespace

std::vector<std::string> board_paths(unsigned uid, const std::string &word)
{
	std::vector<std::string> found;
	if (!starts_with(word, "/"))
		return found;
	const std::string dir = word.substr(0, word.rfind('/') + 1);
	long mode = 0;
	std::vector<host::user::DirEntry> entries;
	as_user(uid, [&] {
		mode = host::user::mode_of(dir);
		if (mode >= 0 && (unsigned(mode) & type_mask) == directory_type)
			entries = host::user::list_dir(dir);
	});
	for (const auto &e : entries) {
		const std::string path = dir + e.name + ((e.mode & type_mask) == directory_type ? "/" : "");
		if (starts_with(path, word))
			found.push_back(path);
	}
	// Above the roots: the next step down towards each of them.
	for (const std::string root : roots) {
		if (root.size() <= dir.size() || !starts_with(root, dir))
			continue;
		const std::string step = root.substr(0, root.find('/', dir.size()) + 1);
		if (starts_with(step, word) && std::find(found.begin(), found.end(), step) == found.end())
			found.push_back(step);
	}
	std::sort(found.begin(), found.end());
	return found;
}

} // namespace shell
