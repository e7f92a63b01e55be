// The shell's reader of lines from a descriptor (micom-sim's standard input
// when it is no terminal, micom-slave's commands): lines split where the
// reads split them, the last line without its line end, and a wait that says
// to stop.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "shell/input.h"

namespace
{

struct LinesCase {
	const char *name;
	std::vector<std::string> reads; // what each read finds, in turn
	std::vector<std::string> lines;
};

void PrintTo(const LinesCase &c, std::ostream *os)
{
	*os << c.name;
}

const LinesCase lines_cases[] = {
	{ "OneRead", { "a\nb\n" }, { "a", "b" } },
	{ "EmptyLines", { "\n\na\n\n" }, { "", "", "a", "" } },
	{ "LastLineWithoutItsEnd", { "a\nb" }, { "a", "b" } },
	{ "LineAcrossReads", { "a\nb", "c\n\nd", "e\n" }, { "a", "bc", "", "de" } },
	{ "LineEndAloneInARead", { "ab", "\n", "c" }, { "ab", "c" } },
	{ "NothingAtAll", {}, {} },
	{ "EmptyReadsBetween", { "", "a", "", "\n" }, { "a" } },
};

class Lines : public ::testing::TestWithParam<LinesCase>
{
};

// Each wait puts the next read's bytes into the pipe, so that each read
// finds just those; after the last, the pipe closes.
TEST_P(Lines, AsTheReadsBringThem)
{
	const LinesCase &c = GetParam();
	int pipe_ends[2];
	ASSERT_EQ(::pipe(pipe_ends), 0);
	std::size_t next = 0;
	const shell::WaitFn wait = [&](int) {
		// An empty read is no end of input: it stands for a wait that came
		// back with nothing new, so the pipe gets nothing.
		while (next < c.reads.size() && c.reads[next].empty())
			next++;
		if (next < c.reads.size()) {
			const std::string &bytes = c.reads[next++];
			EXPECT_EQ(::write(pipe_ends[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
		} else if (pipe_ends[1] >= 0) {
			::close(pipe_ends[1]);
			pipe_ends[1] = -1;
		}
		return true;
	};
	shell::FdLines reader(pipe_ends[0]);
	std::vector<std::string> lines;
	while (const auto line = reader.next(wait))
		lines.push_back(*line);
	EXPECT_EQ(lines, c.lines);
	::close(pipe_ends[0]);
	if (pipe_ends[1] >= 0)
		::close(pipe_ends[1]);
}

INSTANTIATE_TEST_SUITE_P(Shell, Lines, ::testing::ValuesIn(lines_cases),
                         [](const auto &info) { return std::string(info.param.name); });

// A wait that says to stop ends the lines there: what the reads brought
// without its line end is no line.
TEST(Lines, AWaitThatStopsEndsThemWithoutThePartLine)
{
	int pipe_ends[2];
	ASSERT_EQ(::pipe(pipe_ends), 0);
	ASSERT_EQ(::write(pipe_ends[1], "a\nb", 3), 3);
	bool first = true;
	const shell::WaitFn wait = [&first](int) { return std::exchange(first, false); };
	shell::FdLines reader(pipe_ends[0]);
	EXPECT_EQ(reader.next(wait), std::optional<std::string>("a"));
	EXPECT_EQ(reader.next(wait), std::nullopt);
	::close(pipe_ends[0]);
	::close(pipe_ends[1]);
}

} // namespace
