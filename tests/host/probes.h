// The test modules' controls, as their exported symbols lay them out, and a
// fixture that boots a fresh kernel for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "host/kernel.h"
#include "host/modules.h"
#include "host/task.h"
#include "host/user.h"

namespace probe
{

struct FilesControl {
	int mode;
	int length;
	int calls;
	long offsets[16];
	int counts[16];
	unsigned long write_count, not_copied;
	char written[16];
	int loads;
	int unwritten; // the text's last bytes that the read handler leaves alone
	int beyond;    // bytes that it writes past the text it returns
};
enum ReadMode { again = 0, once = 1, error = 2, eof = 3, short_of_offset = 4 };

struct LineControl {
	int connects, disconnects, reconnects;
	int open_result, reconnect_result;
	int bytes;
	unsigned char last;
	unsigned int last_flags;
	int mode;
	unsigned long wait_ticks;
	int done, expired;
	int fired[16];
	int fired_count;
};

struct KeysControl {
	int event_calls;
	unsigned int last_type, last_code;
};

// A loaded module's exported symbol, without keeping a reference on it.
template <typename T> T *symbol(const std::string &name)
{
	void *p = host::modules::symbol_get(name);
	EXPECT_NE(p, nullptr) << name;
	host::modules::symbol_put(name);
	return static_cast<T *>(p);
}

class Kernel : public ::testing::Test
{
protected:
	void SetUp() override
	{
		host::boot();
	}
	void TearDown() override
	{
		host::shutdown();
	}

	static void load(const std::string &name)
	{
		ASSERT_EQ(host::modules::insmod(name), 0) << name;
	}
};

} // namespace probe
