// The reply round trip in real time: figures of timed samples, and the
// driver's side of the measurement (the host kernel with the module on a
// real serial device), apart from the pty and process handling, whose
// system headers and the host kernel's user API do not mix.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "rows.h"

namespace bench
{

using Clock = std::chrono::steady_clock;

inline double since_us(Clock::time_point start)
{
	return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

struct Figures {
	std::vector<double> us; // one sample each, microseconds
	unsigned failures = 0;

	double percentile(double p) const
	{
		if (us.empty())
			return -1;
		std::vector<double> sorted = us;
		std::sort(sorted.begin(), sorted.end());
		std::size_t rank = std::size_t(p * double(sorted.size()) + 0.999999);
		rank = std::clamp<std::size_t>(rank, 1, sorted.size());
		return sorted[rank - 1];
	}
	double median() const
	{
		return percentile(0.5);
	}
	void add(const Figures &more)
	{
		us.insert(us.end(), more.us.begin(), more.us.end());
		failures += more.failures;
	}
	std::string text() const
	{
		std::string t =
		        "median " + fixed(median(), 1) + " us, p99 " + fixed(percentile(0.99), 1) + " us";
		if (failures)
			t += " (" + std::to_string(failures) + " without an answer)";
		return t;
	}
};

struct DriverFigures {
	Figures charger, power;
	Figures lbo; // a read that sends nothing: the host kernel's own cost of a read call
	std::string charger_text, power_text; // what the first read of each showed

	void add(const DriverFigures &more)
	{
		charger.add(more.charger);
		power.add(more.power);
		lbo.add(more.lbo);
		if (charger_text.empty())
			charger_text = more.charger_text;
		if (power_text.empty())
			power_text = more.power_text;
	}
};

// Boots the host kernel in real time, loads the module on `device` at 115200
// baud as micom-sim --serial does, and times `samples` charger reads,
// `samples` power reads that ask the slave and `samples` lbo reads. False,
// with the reason in `error`, when the module cannot be started on the
// device.
bool measure_driver(const std::string &device, int samples, DriverFigures *out, std::string *error);

} // namespace bench
