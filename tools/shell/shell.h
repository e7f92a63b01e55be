// The board shell: runs the commands of a user or a script against a target
// (the board with the module in one process, the module on a real line, or
// the slave model alone). Commands print their output to `out`; errors go
// to `err` as a shell prints them ("sh: foo: not found").
#pragma once

#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/input.h"
#include "target.h"
#include "words.h"

namespace shell
{

class Mount;

class Shell
{
public:
	Shell(Target &target, std::ostream &out, std::ostream &err);
	~Shell();
	Shell(const Shell &) = delete;
	Shell &operator=(const Shell &) = delete;

	// Where errors say they come from: "sh", or "tour.msh: line 3".
	void set_origin(std::string origin)
	{
		origin_ = std::move(origin);
	}

	// Runs one line of input: commands separated by ';'. False when one of
	// them failed.
	bool run_line(std::string_view line);
	// Runs a script line by line; errors name `name` and the line.
	bool run_script(std::string_view text, const std::string &name);

	// Mounts the board's files on `dir` for the host's programs (see
	// mount.h). False, with the reason in `error`, when they cannot be
	// mounted there or are mounted already.
	bool mount(const std::string &dir, std::string *error);
	// Where they are mounted; empty when they are not.
	std::string mount_point() const;
	// Unmounts them, if they are mounted: the calls still open end as a
	// signal ends them.
	void unmount();
	// Whether `path` lies on the mount. This program must not open such a
	// file itself: it would wait for its own answer.
	bool on_mount(const std::string &path) const;

	// Waits until `fd` has input while the board goes on: programs on the
	// mount are answered and, in real time, timers and a real line are
	// served. `show` gets what the shell printed meanwhile (the trace).
	// With `fd` below 0 it serves the mount until the mount has gone. False
	// when a stop signal or an interruption came (stop.h), or (`fd` below 0) when there is no
	// mount or no longer one.
	using Show = std::function<void(const std::string &)>;
	bool wait_input(int fd, const Show &show);

	bool exited() const
	{
		return exit_status_.has_value();
	}
	// The status that `exit` gave; otherwise the last command's status when
	// it failed (127: no such command, 2: a syntax error), else 1 when an
	// earlier one failed, else 0.
	int exit_status() const
	{
		return exit_status_.value_or(status_so_far());
	}
	unsigned failures() const
	{
		return failures_;
	}

	void print_help(std::ostream &out) const;

	// Says once, when a real line has hung up or failed, that it has: the
	// commands that use it fail from then on.
	void check_line();

	// What the tab key offers for `word`, which starts at `start` in `line`:
	// the names of the commands here where a command begins, the paths of the
	// board's files elsewhere.
	std::vector<std::string> completions(const std::string &line, std::size_t start,
	                                     const std::string &word);

	// Captures the line into a pcapng file at `path` from now on (virtual
	// time stamps in the simulation, the clock's on a real line). False,
	// with the reason in `error`, when the file cannot be made.
	bool capture(const std::string &path, std::string *error);

	// Hands the slave's bytes of the capture at `path` to the module at
	// their moments, from now on, as if the slave model sent them, and lets
	// the time of the capture pass. False, with the reason in `error`, when
	// the file is no capture of the line.
	bool replay(const std::string &path, std::string *error);

	struct Command;

private:
	using Args = std::span<const std::string>;

	bool run_command(const CommandLine &command);
	int status_so_far() const
	{
		return last_status_ ? last_status_ : failures_ ? 1 : 0;
	}
	void after_command();
	void fail(const std::string &message);
	bool usage(const std::string &text);
	const char *unavailable(unsigned needs) const;
	// The commands that this target has.
	std::vector<std::string> command_names() const;
	std::ostream &out()
	{
		return *current_out_;
	}

	// Files, as the shell's user.
	template <typename F> bool as_user(F body);
	bool write_file(const std::string &path, std::string_view bytes);
	bool read_file(const std::string &path, std::string *bytes);

	void poll_input();
	// The trace names the keys as the module's key map has them now.
	void trace_key_map();

	// The commands.
	bool cmd_help(Args args);
	bool cmd_cat(Args args);
	bool cmd_hexdump(Args args);
	bool cmd_echo(Args args);
	bool cmd_printf(Args args);
	bool cmd_ls(Args args);
	bool cmd_user(Args args);
	bool cmd_wire(Args args);
	bool cmd_trace(Args args);
	bool cmd_pcap(Args args);
	bool cmd_iolog(Args args);
	bool cmd_slave(Args args);
	bool cmd_remote(Args args);
	bool cmd_evtest(Args args);
	bool cmd_getkeycode(Args args);
	bool cmd_setkeycode(Args args);
	bool cmd_insmod(Args args);
	bool cmd_rmmod(Args args);
	bool cmd_lsmod(Args args);
	bool cmd_modinfo(Args args);
	bool cmd_plug(Args args);
	bool cmd_unplug(Args args);
	bool cmd_sleep(Args args);
	bool cmd_replay(Args args);
	bool cmd_mount(Args args);
	bool cmd_umount(Args args);
	bool cmd_exit(Args args);

	std::optional<unsigned> keymap_index_arg(const std::string &word);
	bool module_call(Args args, const char *command, const char *verb, int (*call)(const std::string &));
	bool slave_setting(const std::string &what, Args args);
	bool slave_send(Args args);
	std::optional<int> input_device();
	bool wait_virtual(int fd);
	bool wait_real(int fd);

	static const Command commands[];

	Target &target_;
	std::ostream &out_, &err_;
	std::ostream *current_out_;
	std::string origin_ = "sh";
	std::string command_name_;
	unsigned uid_ = 0;
	unsigned failures_ = 0;
	int last_status_ = 0; // of the last command
	std::optional<int> exit_status_;
	bool line_reported_ = false;

	std::unique_ptr<host::input::Reader> reader_;
	std::vector<host::input::Event> events_;
	static constexpr std::size_t events_most = 65536;
	std::uint64_t events_dropped_ = 0;
	std::ostringstream *trace_buffer_ = nullptr; // while waiting for input

	std::unique_ptr<Mount> mount_;
	std::filesystem::path mount_path_; // its directory, links followed
};

} // namespace shell
