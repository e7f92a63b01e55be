// Virtual time: what a read that waits out its whole timeout costs in wall
// time. A keeloq read against a slave that never answers sleeps 100 ticks
// (one virtual second) before it gives up; the baseline is an lbo read in
// the same run, which formats the last value and does not wait.
#include <cstdio>
#include <string>

#include "bench_rig.h"
#include "gbench.h"
#include "host/kernel.h"
#include "host/task.h"
#include "host/user.h"
#include "rows.h"

namespace
{

board::Rig *rig = nullptr;
double keeloq_ticks = 0;

void read_file(benchmark::State &state, const char *path, double *ticks_per_read)
{
	const int fd = host::user::open(path, host::user::O_RDONLY);
	if (fd < 0) {
		state.SkipWithError("cannot open the file");
		return;
	}
	const host::user::uaddr buffer = host::user::map(4096);
	const unsigned long start = host::jiffies_now();
	for (auto _ : state) {
		host::user::lseek(fd, 0);
		benchmark::DoNotOptimize(host::user::read(fd, buffer, 4096));
	}
	const double ticks = double(host::jiffies_now() - start) / double(state.iterations());
	state.counters["ticks"] = ticks;
	if (ticks_per_read)
		*ticks_per_read = ticks;
	host::user::unmap(buffer);
	host::user::close(fd);
}

void keeloq_timeout(benchmark::State &state)
{
	read_file(state, "/proc/driver/keeloq", &keeloq_ticks);
}

void lbo_read(benchmark::State &state)
{
	read_file(state, "/proc/driver/lbo", nullptr);
}

// The same reads from inside one task, as a process that reads again and
// again: no new task for each call. Each timed-out read takes a virtual
// second, so the task may run for virtual days.
void in_task(benchmark::State &state, const char *path)
{
	const host::TaskId task = host::spawn([&] { read_file(state, path, nullptr); });
	if (!host::run_task(task, ~host::Nanos(0)))
		state.SkipWithError("the reading task did not finish");
}

void keeloq_timeout_in_task(benchmark::State &state)
{
	in_task(state, "/proc/driver/keeloq");
}

void lbo_read_in_task(benchmark::State &state)
{
	in_task(state, "/proc/driver/lbo");
}

} // namespace

int main(int argc, char **argv)
{
	auto started = bench::start_rig("time_bench");
	if (!started)
		return 2;
	rig = started.get();

	benchmark::RegisterBenchmark("read/keeloq_timeout", keeloq_timeout)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("read/lbo", lbo_read)->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("read_in_task/keeloq_timeout", keeloq_timeout_in_task)
	        ->Unit(benchmark::kMicrosecond);
	benchmark::RegisterBenchmark("read_in_task/lbo", lbo_read_in_task)->Unit(benchmark::kMicrosecond);
	bench::KeepingReporter reporter;
	if (!bench::run_benchmarks(argc, argv, reporter))
		return 2;

	struct Variant {
		const char *prefix, *how;
	};
	for (const Variant &v :
	     { Variant { "read", "each read a system call of its own (as a test calls it)" },
	       Variant { "read_in_task", "reads from inside one task" } }) {
		const double keeloq = reporter.seconds(std::string(v.prefix) + "/keeloq_timeout") * 1e6;
		const double lbo = reporter.seconds(std::string(v.prefix) + "/lbo") * 1e6;
		if (keeloq <= 0 || lbo <= 0)
			continue;
		if (std::string(v.prefix) == "read")
			std::printf("figure\ttimeout_us\t%.3f\n", keeloq);
		bench::print_row({ .area = "Virtual time",
		                   .measure = "keeloq read that times out (" + bench::fixed(keeloq_ticks, 0) +
		                              " ticks, " + bench::fixed(keeloq_ticks / host::HZ, 2) +
		                              " s virtual), " + v.how,
		                   .figure = bench::fixed(keeloq, 1) + " us wall",
		                   .baseline = bench::fixed(lbo, 1) + " us (lbo read, no wait)",
		                   .ratio = "the wait itself " + bench::fixed(keeloq - lbo, 1) + " us",
		                   .target = "<= 5 us",
		                   .met = bench::yes_no(keeloq <= 5) });
	}
	started.reset();
	return 0;
}
