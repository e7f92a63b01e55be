// The kernel's string helpers, where they differ from the C library's.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

extern "C" {
unsigned long simple_strtoul(const char *cp, char **endp, unsigned int base);
std::size_t strlcpy(char *dest, const char *src, std::size_t size);
}

namespace
{

struct StrtoulCase {
	const char *text;
	unsigned base;
	unsigned long value;
	std::size_t end; // characters taken
};

const StrtoulCase strtoul_cases[] = {
	{ "1000,200", 10, 1000, 4 },
	{ "123", 0, 123, 3 },
	{ "0x3e8", 0, 1000, 5 },
	{ "0X3e8", 0, 0, 1 }, // only a lower-case x makes a hexadecimal prefix
	{ "0x", 0, 0, 1 },    // "0x" with no hex digit after it is the octal 0
	{ "0xg", 0, 0, 1 },
	{ "0310", 0, 200, 4 },
	{ "089", 0, 0, 1 }, // 8 is no octal digit
	{ "-5", 0, 0, 0 },  // no sign
	{ "+5", 10, 0, 0 },
	{ " 5", 10, 0, 0 }, // no leading blanks
	{ "ff", 16, 255, 2 },
	{ "FFz", 16, 255, 2 },
	{ "0x10", 16, 0, 1 }, // an explicit base takes no prefix
	{ "777", 8, 511, 3 },
	{ "12a", 10, 12, 2 },
	{ "", 0, 0, 0 },
	{ "4294967297", 10, static_cast<unsigned long>(4294967297ull), 10 }, // modulo the width of long
};

TEST(SimpleStrtoul, TakesDigitsAsTheKernelDoes)
{
	for (const auto &c : strtoul_cases) {
		char *end = nullptr;
		EXPECT_EQ(simple_strtoul(c.text, &end, c.base), c.value) << c.text << " base " << c.base;
		EXPECT_EQ(std::size_t(end - c.text), c.end) << c.text << " base " << c.base;
	}
	EXPECT_EQ(simple_strtoul("42", nullptr, 10), 42u);
}

struct StrlcpyCase {
	const char *src;
	std::size_t size;
	const char *copied; // null: the destination is not touched
};

const StrlcpyCase strlcpy_cases[] = {
	{ "hello", 0, nullptr }, { "hello", 1, "" },       { "hello", 3, "he" }, { "hello", 5, "hell" },
	{ "hello", 6, "hello" }, { "hello", 16, "hello" }, { "", 4, "" },
};

TEST(Strlcpy, CopiesWhatFitsAndTerminates)
{
	for (const auto &c : strlcpy_cases) {
		char dest[16];
		std::fill(std::begin(dest), std::end(dest), '#');
		EXPECT_EQ(strlcpy(dest, c.src, c.size), std::string(c.src).size()) << c.src << " " << c.size;
		if (!c.copied) {
			EXPECT_EQ(dest[0], '#') << c.src;
			continue;
		}
		EXPECT_EQ(std::string(dest), c.copied) << c.src << " " << c.size;
		EXPECT_EQ(dest[std::string(c.copied).size() + 1], '#')
		        << c.src << " " << c.size; // nothing past the end
	}
}

} // namespace
