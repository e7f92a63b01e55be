// The module loader: loading and unloading, fresh static data on each load,
// module information, the references that symbol_get takes, and a module's
// data saved and put back.
#include <cerrno>

#include "host/reports.h"
#include "host/serio.h"
#include "host/stats.h"
#include "probes.h"

namespace
{

using Loader = probe::Kernel;

TEST_F(Loader, LoadsAndUnloadsByName)
{
	EXPECT_EQ(host::modules::insmod("no_such_module"), -ENOENT);
	EXPECT_EQ(host::modules::insmod(std::string(56, 'm')), -ENOENT);
	load("probe_files");
	EXPECT_EQ(host::modules::insmod("probe_files"), -EEXIST);
	ASSERT_EQ(host::modules::lsmod().size(), 1u);
	EXPECT_EQ(host::modules::lsmod()[0].name, "probe_files");
	EXPECT_EQ(host::modules::rmmod("probe_files"), 0);
	EXPECT_EQ(host::modules::rmmod("probe_files"), -ENOENT);
	EXPECT_TRUE(host::modules::lsmod().empty());
}

TEST_F(Loader, EachLoadStartsWithFreshStaticData)
{
	for (int round = 0; round < 3; ++round) {
		load("probe_files");
		auto *control = probe::symbol<probe::FilesControl>("probe_files");
		EXPECT_EQ(control->loads, 1) << round;
		control->length = 99; // left behind by this load only
		ASSERT_EQ(host::modules::rmmod("probe_files"), 0);
	}
}

TEST_F(Loader, InfoComesFromTheFileWithoutLoadingIt)
{
	const auto info = host::modules::modinfo("probe_files");
	ASSERT_TRUE(info);
	EXPECT_EQ(info->name, "probe_files");
	EXPECT_EQ(info->license, "GPL");
	EXPECT_EQ(info->description, "Files for tests of the proc file system");
	EXPECT_EQ(info->filename, host::modules::module_dir() + "/probe_files.so");
	std::vector<std::string> exports = info->exports;
	std::sort(exports.begin(), exports.end());
	EXPECT_EQ(exports, (std::vector<std::string> { "probe_allocate", "probe_create", "probe_files",
	                                               "probe_remove" }));
	EXPECT_TRUE(host::modules::lsmod().empty());
	EXPECT_FALSE(host::user::exists("/proc/driver/probe")); // its init did not run
	EXPECT_TRUE(host::modules::modinfo("probe_fails")->exports.empty());
	EXPECT_FALSE(host::modules::modinfo("no_such_module"));
}

TEST_F(Loader, SymbolUserKeepsTheExporterLoaded)
{
	EXPECT_EQ(host::modules::insmod("probe_user"), -ENOENT); // its symbol is not there yet
	load("probe_files");
	load("probe_user");
	const auto mods = host::modules::lsmod();
	ASSERT_EQ(mods.size(), 2u);
	EXPECT_EQ(mods[0].refcount, 1);
	EXPECT_EQ(mods[0].used_by, (std::vector<std::string> { "probe_user" }));
	EXPECT_EQ(host::modules::rmmod("probe_files"), -EBUSY);
	EXPECT_EQ(host::modules::rmmod("probe_user"), 0); // its exit puts the symbol back
	EXPECT_EQ(host::modules::lsmod()[0].refcount, 0);
	EXPECT_EQ(host::modules::rmmod("probe_files"), 0);
}

TEST_F(Loader, SymbolGetFromKernelCodeTakesAReference)
{
	load("probe_files");
	void *p = host::modules::symbol_get("probe_create");
	ASSERT_NE(p, nullptr);
	EXPECT_EQ(host::modules::rmmod("probe_files"), -EBUSY);
	host::modules::symbol_put("probe_create");
	EXPECT_EQ(host::modules::symbol_get("no_such_symbol"), nullptr);
	EXPECT_NE(host::modules::symbol_get("jiffies"), nullptr); // the kernel's own
	EXPECT_EQ(host::modules::rmmod("probe_files"), 0);
}

TEST_F(Loader, FailedInitLeavesNothingLoaded)
{
	EXPECT_EQ(host::modules::insmod("probe_fails"), -ENODEV);
	EXPECT_TRUE(host::modules::lsmod().empty());
	EXPECT_FALSE(host::user::exists("/proc/driver/probe_fails"));
	// The file that its init left is dropped, and reported.
	EXPECT_EQ(host::reports::take(),
	          (std::vector<std::string> { "module probe_fails left 1 kernel records behind" }));
}

TEST_F(Loader, AllocationsOfModuleCodeAreCounted)
{
	load("probe_files");
	auto allocate = reinterpret_cast<void (*)()>(probe::symbol<void>("probe_allocate"));
	const auto before = host::stats::counters().module_allocations;
	EXPECT_EQ(host::user::read_all("/proc/driver/probe").error,
	          0); // the kernel's own allocations do not count
	EXPECT_EQ(host::stats::counters().module_allocations, before);
	const auto by_probe = host::stats::module_allocations_by("probe_files");
	allocate();
	EXPECT_EQ(host::stats::counters().module_allocations, before + 1);
	EXPECT_EQ(host::stats::module_allocations_by("probe_files"), by_probe + 1); // by the caller's address
	EXPECT_EQ(host::stats::totals().module_allocations,
	          host::stats::module_allocations_by("probe_files"));
}

// A harness that runs many programs from one state puts the module's data
// back instead of loading it again.
TEST_F(Loader, DataPutBackIsTheDataSaved)
{
	load("probe_files");
	auto *control = probe::symbol<probe::FilesControl>("probe_files");
	control->length = 7;
	const auto image = host::modules::save_data("probe_files");
	ASSERT_TRUE(image);
	control->length = 99;
	control->mode = probe::once;
	EXPECT_EQ(host::user::read_all("/proc/driver/probe").bytes.size(), 99u);
	ASSERT_EQ(host::modules::restore_data(*image), 0);
	EXPECT_EQ(control->length, 7);
	EXPECT_EQ(control->mode, probe::again);
	EXPECT_EQ(control->calls, 0);
	EXPECT_EQ(control->loads, 1);
	EXPECT_EQ(host::user::read_all("/proc/driver/probe").bytes, "abcdefg");

	const int fd = host::user::open("/proc/driver/probe", host::user::O_RDONLY);
	EXPECT_EQ(host::modules::restore_data(*image), -EBUSY); // an open file holds the module
	host::user::close(fd);
	EXPECT_EQ(host::modules::restore_data(*image), 0);

	ASSERT_EQ(host::modules::rmmod("probe_files"), 0);
	EXPECT_EQ(host::modules::restore_data(*image), -ENOENT);
	load("probe_files");
	EXPECT_EQ(host::modules::restore_data(*image), -ENOENT); // taken from an earlier load
	EXPECT_FALSE(host::modules::save_data("no_such_module"));
}

// Nothing may be in the module's code or wait on its timers: a task asleep
// in it, or an armed timer whose record would go back to a stopped one.
TEST_F(Loader, DataStaysWhileATaskOrATimerIsInTheModule)
{
	load("probe_line");
	host::SerioPort port { host::serio_type(host::SERIO_CLASS_RS232, 0, 0, 0x99), "line0",
		               "probe/line0" };
	port.plug();
	auto arm = reinterpret_cast<int (*)(int, unsigned long)>(probe::symbol<void>("probe_timer_arm"));
	auto cancel = reinterpret_cast<int (*)(int)>(probe::symbol<void>("probe_timer_cancel"));
	const auto image = host::modules::save_data("probe_line");
	ASSERT_TRUE(image);

	arm(0, 5);
	EXPECT_FALSE(host::modules::save_data("probe_line"));
	EXPECT_EQ(host::modules::restore_data(*image), -EBUSY);
	cancel(0);

	std::string text;
	const auto reader = host::spawn([&text] { text = host::user::read_all("/proc/driver/line").bytes; });
	host::run_pending();
	ASSERT_TRUE(host::task_sleeping(reader));
	EXPECT_EQ(host::modules::restore_data(*image), -EBUSY);
	ASSERT_TRUE(host::run_task(reader));
	EXPECT_EQ(text, "expired 100\n");
	EXPECT_EQ(host::modules::restore_data(*image), 0);
}

} // namespace
