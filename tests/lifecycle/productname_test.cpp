// The product name file and the accessor that other kernel code uses.
#include "host/faults.h"
#include "host/modules.h"
#include "micom.h"

#include <cerrno>

namespace
{

class ProductName : public test::ModuleLoaded
{
protected:
	static std::string cat()
	{
		return test::cat("/proc/driver/productname");
	}
	static long write(std::string_view text)
	{
		return test::write("/proc/driver/productname", text);
	}
};

struct name_case {
	std::string text;
	long consumed;
	std::string read;
};

const name_case name_cases[] = {
	{ "abc", 3, "[abc]\n" },
	{ "abc\n", 4, "[abc\n]\n" }, // the line end is part of the name
	{ "0123456789AB", 12, "[012345678]\n" },
	{ "012345678", 9, "[012345678]\n" },
	{ "0123456789", 10, "[012345678]\n" },
	{ std::string("ab\0cd", 5), 5, "[ab]\n" }, // a zero byte ends the name
	{ "", 0, "[]\n" },
};

TEST_F(ProductName, WritesReplaceTheName)
{
	EXPECT_EQ(cat(), "[]\n");
	for (const auto &c : name_cases) {
		write("abcdefgh"); // an older, longer name is cleared
		EXPECT_EQ(write(c.text), c.consumed) << c.text;
		EXPECT_EQ(cat(), c.read) << c.text;
	}
}

TEST_F(ProductName, FaultyUserMemory)
{
	write("abc");
	host::run_as({}, [] {
		namespace u = host::user;
		const int fd = u::open("/proc/driver/productname", u::O_WRONLY);
		EXPECT_EQ(u::write(fd, u::kernel_address(), 5), 5); // nothing copied: the name is empty
		u::close(fd);
	});
	EXPECT_EQ(cat(), "[]\n");

	host::faults::fail_user_copy_after(2);
	EXPECT_EQ(write("wxyz"), 4); // a copy that stops early keeps what was copied
	EXPECT_EQ(cat(), "[wx]\n");
}

TEST_F(ProductName, ReadOneByteAtATime)
{
	write("abc");
	const auto r = host::user::read_all("/proc/driver/productname", 1);
	EXPECT_EQ(r.bytes, "[a"); // offset 1 formats again, offset 2 ends the file
}

TEST_F(ProductName, OtherModulesReadTheLiveName)
{
	write("skel");
	ASSERT_EQ(host::modules::insmod("productname_user"), 0);
	EXPECT_EQ(test::cat("/proc/driver/productname_user"), "skel");
	write("vane");
	EXPECT_EQ(test::cat("/proc/driver/productname_user"), "vane");

	EXPECT_EQ(host::modules::rmmod("micom"), -EBUSY); // in use by the other module
	ASSERT_EQ(host::modules::rmmod("productname_user"), 0);
	EXPECT_EQ(host::modules::rmmod("micom"), 0);
}

TEST_F(ProductName, NameIsLostAtUnload)
{
	write("abc");
	ASSERT_EQ(host::modules::rmmod("micom"), 0);
	EXPECT_FALSE(host::user::exists("/proc/driver/productname"));
	ASSERT_EQ(host::modules::insmod("micom"), 0);
	EXPECT_EQ(cat(), "[]\n");
}

TEST_F(ProductName, ModuleLoadsWithoutTheFile)
{
	ASSERT_EQ(host::modules::rmmod("micom"), 0);
	host::faults::fail_create_proc_entry_at(1);
	ASSERT_EQ(host::modules::insmod("micom"), 0);
	EXPECT_FALSE(host::user::exists("/proc/driver/productname"));
	ASSERT_EQ(host::modules::insmod("productname_user"), 0);
	EXPECT_EQ(test::cat("/proc/driver/productname_user"), ""); // empty, and the accessor works
}

} // namespace
