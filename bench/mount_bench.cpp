// The board's files for the host's programs: what one charger read costs
// through micom-sim's FUSE mount against the same read through the board
// shell, in the same run, in virtual time and in real time. Through the
// mount, a read is what cat makes of it (open, reads of 128 KiB until end of
// file, close), each call a request of the host's kernel that micom-sim
// answers from a task of its own; through the shell, the command
// `cat /proc/driver/charger` in this process. Beside them: the lbo file,
// which asks the slave nothing, and coreutils' cat as a program on the mount
// and on a plain file with the same text.
//
// Usage: mount_bench MICOM_SIM [benchmark options]
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "gbench.h"
#include "rows.h"
#include "shell/board_target.h"
#include "shell/shell.h"

extern char **environ;

namespace
{

std::string sim_path;

bool mounted(const std::string &dir)
{
	std::ifstream mounts("/proc/self/mounts");
	std::string device, point, rest;
	while (mounts >> device >> point && std::getline(mounts, rest))
		if (point == dir)
			return true;
	return false;
}

// A micom-sim serving its mount on a directory of its own, until it goes.
class MountedSim
{
public:
	explicit MountedSim(bool real_time)
	{
		char dir[] = "/tmp/micom-bench-XXXXXX";
		if (!mkdtemp(dir))
			return;
		dir_ = dir;
		std::vector<std::string> words { sim_path, "--mount", dir_, "-c", "" };
		if (real_time)
			words.push_back("--real-time");
		std::vector<char *> argv;
		for (auto &w : words)
			argv.push_back(w.data());
		argv.push_back(nullptr);
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
		if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0)
			pid_ = -1;
		posix_spawn_file_actions_destroy(&actions);
		for (int i = 0; i < 500 && pid_ > 0 && !mounted(dir_); i++)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	~MountedSim()
	{
		if (pid_ > 0) {
			kill(pid_, SIGTERM);
			waitpid(pid_, nullptr, 0);
		}
		if (!dir_.empty())
			rmdir(dir_.c_str());
	}
	bool ready() const
	{
		return pid_ > 0 && mounted(dir_);
	}
	std::string path(const char *name) const
	{
		return dir_ + "/" + name;
	}

private:
	std::string dir_;
	pid_t pid_ = -1;
};

// As cat reads a file: open, 128 KiB reads until the end, close.
bool cat_calls(const std::string &path)
{
	static char buffer[128 * 1024];
	const int fd = open(path.c_str(), O_RDONLY);
	if (fd < 0)
		return false;
	ssize_t n;
	while ((n = read(fd, buffer, sizeof buffer)) > 0) {
	}
	close(fd);
	return n == 0;
}

void mount_read(benchmark::State &state, bool real_time, const char *file)
{
	MountedSim sim(real_time);
	if (!sim.ready()) {
		state.SkipWithError("micom-sim could not mount its files");
		return;
	}
	const std::string path = sim.path(file);
	for (auto _ : state)
		if (!cat_calls(path)) {
			state.SkipWithError("a read through the mount failed");
			break;
		}
}

// The same read as the shell's command, on a board in this process.
void shell_read(benchmark::State &state, bool real_time, const char *file)
{
	std::string error;
	shell::BoardOptions options;
	options.real_time = real_time;
	auto target = shell::BoardTarget::start(options, &error);
	if (!target) {
		state.SkipWithError(error.c_str());
		return;
	}
	std::ostringstream out, err;
	shell::Shell sh(*target, out, err);
	const std::string command = std::string("cat /proc/driver/") + file;
	for (auto _ : state) {
		if (!sh.run_line(command)) {
			state.SkipWithError("the shell's read failed");
			break;
		}
		out.str({});
	}
}

// coreutils' cat as a program: on the mount, and on a plain file.
bool run_cat(const std::string &path)
{
	pid_t pid;
	char cat[] = "cat";
	std::string p = path;
	char *argv[] = { cat, p.data(), nullptr };
	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
	const int r = posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ);
	posix_spawn_file_actions_destroy(&actions);
	int status = 0;
	return r == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void cat_program(benchmark::State &state, bool on_mount)
{
	MountedSim sim(false);
	if (!sim.ready()) {
		state.SkipWithError("micom-sim could not mount its files");
		return;
	}
	std::string path = sim.path("charger");
	char plain[] = "/tmp/micom-bench-charger-XXXXXX";
	if (!on_mount) {
		const int fd = mkstemp(plain);
		const std::string text = "1:DC charger is plugged in and battery is fully charged\n";
		if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) {
			state.SkipWithError("no plain file");
			return;
		}
		close(fd);
		path = plain;
	}
	for (auto _ : state)
		if (!run_cat(path)) {
			state.SkipWithError("cat failed");
			break;
		}
	if (!on_mount)
		unlink(plain);
}

} // namespace

int main(int argc, char **argv)
{
	if (argc < 2) {
		std::fprintf(stderr, "usage: mount_bench MICOM_SIM [benchmark options]\n");
		return 2;
	}
	sim_path = argv[1];
	--argc, ++argv;
	argv[0] = const_cast<char *>("mount_bench");
	const char *area = "The board's files for the host's programs (FUSE mount)";
	if (access("/dev/fuse", R_OK | W_OK) != 0) {
		bench::print_row(
		        { .area = area, .measure = "not measured: /dev/fuse is missing", .figure = "-" });
		return 0;
	}

	for (const bool real_time : { false, true }) {
		const std::string time = real_time ? "real_time" : "virtual";
		for (const char *file : { "charger", "lbo" }) {
			benchmark::RegisterBenchmark(("mount/" + time + "/" + file).c_str(), mount_read,
			                             real_time, file)
			        ->Unit(benchmark::kMicrosecond);
			benchmark::RegisterBenchmark(("shell/" + time + "/" + file).c_str(), shell_read,
			                             real_time, file)
			        ->Unit(benchmark::kMicrosecond);
		}
	}
	benchmark::RegisterBenchmark("program/cat_on_mount", cat_program, true)
	        ->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("program/cat_plain_file", cat_program, false)
	        ->Unit(benchmark::kMicrosecond);
	bench::KeepingReporter reporter;
	if (!bench::run_benchmarks(argc, argv, reporter))
		return 2;

	auto us = [&reporter](const std::string &name) { return reporter.seconds(name) * 1e6; };
	for (const bool real_time : { false, true }) {
		const std::string time = real_time ? "real_time" : "virtual";
		for (const char *file : { "charger", "lbo" }) {
			const double mount = us("mount/" + time + "/" + file),
			             shell = us("shell/" + time + "/" + file);
			if (mount <= 0 || shell <= 0)
				continue;
			const std::string what = std::string(file) == "charger"
			                                 ? "charger read (asks the slave)"
			                                 : "lbo read (asks nothing)";
			bench::print_row(
			        { .area = area,
			          .measure = what + ", " + (real_time ? "real time" : "virtual time") +
			                     ": through the mount, as cat reads (open, reads until the end, "
			                     "close)",
			          .figure = bench::fixed(mount, 1) + " us",
			          .baseline = "through the shell (cat " + std::string("/proc/driver/") +
			                      file + "): " + bench::fixed(shell, 1) + " us",
			          .ratio = "the mount's share " + bench::fixed(mount - shell, 1) + " us (" +
			                   bench::fixed(mount / shell, 1) + "x)" });
		}
	}
	const double on_mount = us("program/cat_on_mount"), plain = us("program/cat_plain_file");
	if (on_mount > 0 && plain > 0)
		bench::print_row(
		        { .area = area,
		          .measure = "coreutils cat of the charger file as a program (spawn, read, exit), "
		                     "virtual time",
		          .figure = bench::fixed(on_mount, 1) + " us",
		          .baseline =
		                  "cat of a plain file with the same text: " + bench::fixed(plain, 1) + " us",
		          .ratio = "the mount's share " + bench::fixed(on_mount - plain, 1) + " us" });
	return 0;
}
