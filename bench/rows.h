// The lines of the summary table that each benchmark program prints at its
// end; scripts/bench gathers them into one table. A line is
//   row<TAB>area<TAB>measure<TAB>figure<TAB>baseline<TAB>ratio<TAB>target<TAB>met
// with "-" in a column that has nothing to say.
#pragma once

#include <cstdio>
#include <string>

namespace bench
{

struct Row {
	std::string area, measure, figure, baseline = "-", ratio = "-", target = "-", met = "-";
};

inline void print_row(const Row &r)
{
	std::printf("row\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", r.area.c_str(), r.measure.c_str(), r.figure.c_str(),
	            r.baseline.c_str(), r.ratio.c_str(), r.target.c_str(), r.met.c_str());
	std::fflush(stdout);
}

// "12.3" with `decimals` places.
inline std::string fixed(double value, int decimals = 1)
{
	char text[64];
	std::snprintf(text, sizeof text, "%.*f", decimals, value);
	return text;
}

inline std::string yes_no(bool met)
{
	return met ? "yes" : "no";
}

} // namespace bench
