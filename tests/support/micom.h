// A fresh host kernel with the module loaded and the slave's port bound, on
// the board's rig: a line of no time that keeps every byte the module
// writes, and a slave that answers only as a test tells it (at once from
// inside the write of a query, after a delay, or never).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bytes.h"
#include "host/kernel.h"
#include "host/modules.h"
#include "host/task.h"
#include "host/user.h"
#include "sim/board.h"
#include "sim/rig.h"

namespace test
{

// The whole file with 4096-byte reads, as cat reads it.
inline std::string cat(const std::string &path)
{
	const auto r = host::user::read_all(path);
	EXPECT_EQ(r.error, 0) << path;
	return r.bytes;
}

// One write of the whole text; the bytes consumed or a negative errno.
inline long write(const std::string &path, std::string_view text)
{
	return host::user::write_once(path, text);
}

// A board's slave that answers nothing of its own and a line that keeps
// what the module writes.
inline void answer_only_as_told(board::Board &board)
{
	board.slave().settings().silent = true;
	board.line().keep_written(true);
}

// The board's rig for a test, on a line of no time, with the port plugged
// in or not; one that does not start fails the test.
inline std::unique_ptr<board::Rig> start_rig(bool plug)
{
	board::RigOptions options;
	options.board.baud = 0;
	options.plug = plug;
	std::string error;
	auto rig = board::Rig::start(options, &error);
	EXPECT_TRUE(rig) << error;
	return rig;
}

// The module loaded, its port not plugged in.
class ModuleLoaded : public ::testing::Test
{
protected:
	void SetUp() override
	{
		rig = start_rig(false);
		ASSERT_TRUE(rig);
	}
	void TearDown() override
	{
		rig.reset();
	}

	std::unique_ptr<board::Rig> rig;
};

class Micom : public ::testing::Test
{
protected:
	void SetUp() override
	{
		rig = start_rig(true);
		ASSERT_TRUE(rig);
		answer_only_as_told(*rig->board());
	}

	void TearDown() override
	{
		rig.reset();
	}

	// A fresh kernel and bind, for tables of cases that each need one.
	void rebind()
	{
		TearDown();
		SetUp();
	}

	static std::string cat(const std::string &path)
	{
		return test::cat(path);
	}

	static long write(const std::string &path, std::string_view text)
	{
		return test::write(path, text);
	}

	// Ticks that pass while `body` runs as a task.
	template <typename F> static unsigned long ticks_of(F body)
	{
		const unsigned long start = host::jiffies_now();
		EXPECT_TRUE(host::run_as({}, body));
		return host::jiffies_now() - start;
	}

	host::SerioPort &port()
	{
		return rig->port();
	}
	board::Slave &slave()
	{
		return rig->board()->slave();
	}
	board::SerialLine &line()
	{
		return rig->board()->line();
	}

	// Every byte the module wrote since the last take_wire(), and the
	// number of the port's write calls since bind.
	Bytes take_wire()
	{
		return line().take_written_bytes();
	}
	Bytes wire() const
	{
		Bytes bytes;
		for (const auto &w : rig->board()->line().written())
			bytes.push_back(w.byte);
		return bytes;
	}
	int write_calls() const
	{
		return int(rig->board()->line().writes());
	}

	std::unique_ptr<board::Rig> rig;
};

} // namespace test
