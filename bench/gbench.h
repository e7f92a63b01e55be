// Running Google Benchmark inside a benchmark program that prints its own
// rows afterwards: the console output as usual, and each benchmark's time
// per iteration kept by name (the median of the repetitions when there are
// several).
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <unistd.h>

namespace bench
{

class KeepingReporter : public benchmark::ConsoleReporter
{
public:
	// In colour on a terminal only: the output is also read by scripts.
	KeepingReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular)
	{
	}

	void ReportRuns(const std::vector<Run> &runs) override
	{
		for (const Run &run : runs) {
			if (run.error_occurred)
				continue;
			const std::string name = run.run_name.str();
			if (run.run_type == Run::RT_Aggregate) {
				if (run.aggregate_name == "median")
					medians_[name] = seconds_of(run);
			} else {
				singles_[name] = seconds_of(run);
			}
		}
		ConsoleReporter::ReportRuns(runs);
	}

	// Seconds per iteration of the benchmark `name`; negative when it did not run.
	double seconds(const std::string &name) const
	{
		if (auto it = medians_.find(name); it != medians_.end())
			return it->second;
		if (auto it = singles_.find(name); it != singles_.end())
			return it->second;
		return -1;
	}

private:
	static double seconds_of(const Run &run)
	{
		return run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
	}

	std::map<std::string, double> medians_, singles_;
};

// Runs the registered benchmarks as the program's arguments say, into
// `reporter`; false when an argument is not Google Benchmark's (said on
// stderr).
inline bool run_benchmarks(int argc, char **argv, KeepingReporter &reporter)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return false;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return true;
}

} // namespace bench
