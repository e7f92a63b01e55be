// User memory: the access check and faults of copy_from_user, as a write
// handler meets them.
#include <cerrno>

#include "host/faults.h"
#include "probes.h"

namespace
{

class UserCopy : public probe::Kernel
{
protected:
	void SetUp() override
	{
		probe::Kernel::SetUp();
		load("probe_files");
		control = probe::symbol<probe::FilesControl>("probe_files");
		fd = host::user::open("/proc/driver/probe", host::user::O_WRONLY);
		ASSERT_GE(fd, 0);
	}
	void TearDown() override
	{
		host::user::close(fd);
		probe::Kernel::TearDown();
	}

	// What the handler received: its 8 first bytes, '#' where nothing was written.
	std::string received() const
	{
		return std::string(control->written, 8);
	}

	probe::FilesControl *control = nullptr;
	int fd = -1;
};

TEST_F(UserCopy, CopiesTheWholeRange)
{
	const auto buffer = host::user::map(6);
	host::user::poke(buffer, "abcdef");
	EXPECT_EQ(host::user::write(fd, buffer, 6), 6);
	EXPECT_EQ(control->not_copied, 0u);
	EXPECT_EQ(received(), "abcdef##");
}

TEST_F(UserCopy, RangeOutsideUserSpaceCopiesNothing)
{
	for (const auto address : { host::user::kernel_address(), host::user::uaddr(0x7ffffffc) }) {
		EXPECT_EQ(host::user::write(fd, address, 6), 6); // the handler still says what it consumed
		EXPECT_EQ(control->not_copied, 6u);
		EXPECT_EQ(received(), "########");
	}
}

TEST_F(UserCopy, FaultPartWayZeroesTheRest)
{
	const auto buffer = host::user::map(4); // the guard page follows
	host::user::poke(buffer, "abcd");
	EXPECT_EQ(host::user::write(fd, buffer, 6), 6);
	EXPECT_EQ(control->not_copied, 2u);
	EXPECT_EQ(received(), std::string("abcd\0\0##", 8));
	EXPECT_THROW(host::user::peek(buffer + 4, 1), std::out_of_range);
}

TEST_F(UserCopy, ForcedFaultStrikesOnce)
{
	const auto buffer = host::user::map(6);
	host::user::poke(buffer, "abcdef");
	host::faults::fail_user_copy_after(2);
	EXPECT_EQ(host::user::write(fd, buffer, 6), 6);
	EXPECT_EQ(control->not_copied, 4u);
	EXPECT_EQ(received(), std::string("ab\0\0\0\0##", 8));
	EXPECT_EQ(host::user::write(fd, buffer, 6), 6);
	EXPECT_EQ(control->not_copied, 0u);
}

TEST_F(UserCopy, MappingsAreApartFromEachOther)
{
	const auto a = host::user::map(100);
	const auto b = host::user::map(100);
	EXPECT_GE(a, 0x00400000u);
	EXPECT_GE(b, a + 4096 + 4096); // a page of its own and a guard page
	EXPECT_LT(b, 0x7fff0000u);
	host::user::unmap(a);
	EXPECT_THROW(host::user::peek(a, 1), std::out_of_range);
}

} // namespace
