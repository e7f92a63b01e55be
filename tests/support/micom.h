// A fresh host kernel with the module loaded and the slave's port bound.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/kernel.h"
#include "host/modules.h"
#include "host/task.h"
#include "host/user.h"
#include "peer.h"

namespace test {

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

class Micom : public ::testing::Test {
protected:
	void SetUp() override
	{
		host::boot();
		ASSERT_EQ(host::modules::insmod("micom"), 0);
		peer = std::make_unique<Peer>();
		peer->port().plug();
		ASSERT_TRUE(peer->port().bound());
	}

	void TearDown() override
	{
		peer.reset();
		host::shutdown();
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

	std::unique_ptr<Peer> peer;
};

} // namespace test
