// /proc as the 2.6 kernel reads and writes it: the read loop over read_proc,
// modes per uid, files without handlers, and the owner reference.
#include <cerrno>
#include <vector>

#include "host/faults.h"
#include "probes.h"

namespace
{

using host::user::O_RDONLY;
using host::user::O_RDWR;
using host::user::O_WRONLY;

using create_fn = int (*)(const char *name, unsigned mode, int handlers);
using remove_fn = void (*)(const char *name);

class Proc : public probe::Kernel
{
protected:
	// Each test starts from a fresh boot with probe_files loaded. probe::symbol gives its
	// reference back at once, so these pointers do not hold the module, and the tests that unload
	// it use none of them afterwards.
	void SetUp() override
	{
		probe::Kernel::SetUp();
		load("probe_files");
		control = probe::symbol<probe::FilesControl>("probe_files");
		create = reinterpret_cast<create_fn>(probe::symbol<void>("probe_create"));
		remove = reinterpret_cast<remove_fn>(probe::symbol<void>("probe_remove"));
	}

	// The text that the read handler is expected to produce, repeating after 26 letters: text(28)
	// is a to z and then "ab".
	static std::string text(std::size_t length)
	{
		std::string t;
		for (std::size_t i = 0; i < length; ++i)
			t += char('a' + i % 26);
		return t;
	}

	// The offsets of the handler's calls since calls was last set to 0. The module has 16 slots,
	// so the count is capped there to stay inside the array.
	std::vector<long> offsets() const
	{
		return { control->offsets, control->offsets + std::min(control->calls, 16) };
	}
	std::vector<int> counts() const
	{
		return { control->counts, control->counts + std::min(control->calls, 16) };
	}

	probe::FilesControl *control = nullptr;
	// The last argument picks the handlers: 1 gives a read handler, 2 a write handler, 3 both and
	// 0 none.
	create_fn create = nullptr;
	remove_fn remove = nullptr;
};

struct ReadCase {
	const char *what;
	int mode, length;
	// The size asked for in each read call.
	std::size_t chunk;
	std::size_t bytes;
	// Read calls by the user, including the last one that returns 0 or an error; the handler may
	// be called more often.
	int read_calls;
	// One element for each handler call: the offset it was given here, and the count it was asked
	// for below.
	std::vector<long> offsets;
	std::vector<int> counts;
};

// With 4-byte reads of 10 bytes, the third read gets 2 bytes at offset 8, asks for the other 2 at
// offset 10 and ends there; a fourth read at 10 returns 0. That makes four reads but five handler
// calls. For the 5000-byte text the first read takes 3072 bytes, then the 1024 left in the page,
// and stops at 4096.
const ReadCase read_cases[] = {
	// The loop asks again at the new offset while the caller wants more, and
	// a length not above the offset ends the call.
	{ "whole text each call, one big read",
	  probe::again,
	  10,
	  4096,
	  10,
	  2,
	  { 0, 10, 10 },
	  { 3072, 3072, 3072 } },
	{ "whole text each call, 4-byte reads",
	  probe::again,
	  10,
	  4,
	  10,
	  4,
	  { 0, 4, 8, 10, 10 },
	  { 4, 4, 4, 2, 4 } },
	{ "text at offset 0 only, 4-byte reads", probe::once, 10, 4, 4, 2, { 0, 4 }, { 4, 4 } },
	{ "length equal to the offset ends the file",
	  probe::short_of_offset,
	  10,
	  4,
	  4,
	  2,
	  { 0, 4 },
	  { 4, 4 } },
	{ "eof stops the loop after one call", probe::eof, 10, 4096, 10, 2, { 0, 10 }, { 3072, 3072 } },
	{ "an error before any data is the result", probe::error, 10, 4096, 0, 1, { 0 }, { 3072 } },
	{ "empty text", probe::again, 0, 4096, 0, 1, { 0 }, { 3072 } },
	// More than a page is cut to the page; each call asks for 3072 at most.
	{ "text longer than the page",
	  probe::again,
	  5000,
	  8192,
	  4096,
	  2,
	  { 0, 3072, 4096, 4096 },
	  { 3072, 3072, 3072, 3072 } },
};

TEST_F(Proc, ReadLoopCallsTheHandlerAsTheKernelDoes)
{
	for (const auto &c : read_cases) {
		control->mode = c.mode;
		control->length = c.length;
		// Restarts the record, as offsets() and counts() take the first calls slots and would
		// otherwise mix in the case before.
		control->calls = 0;
		const auto r = host::user::read_all("/proc/driver/probe", c.chunk);
		EXPECT_EQ(r.error, c.mode == probe::error ? -EIO : 0) << c.what;
		EXPECT_EQ(r.bytes, text(c.bytes)) << c.what;
		EXPECT_EQ(r.calls, c.read_calls) << c.what;
		EXPECT_EQ(offsets(), c.offsets) << c.what;
		EXPECT_EQ(counts(), c.counts) << c.what;
	}
}

TEST_F(Proc, ReadsFollowTheFilePositionAndTheUserBuffer)
{
	control->length = 10;
	const int fd = host::user::open("/proc/driver/probe", O_RDONLY);
	ASSERT_GE(fd, 0);
	const auto small = host::user::map(3); // followed by unmapped memory
	// Ten bytes are asked for but three can be copied, so the read returns the short count and not
	// an error.
	EXPECT_EQ(host::user::read(fd, small, 10), 3);
	EXPECT_EQ(host::user::peek(small, 3), "abc");
	EXPECT_EQ(host::user::lseek(fd, 6), 6);
	const auto big = host::user::map(16);
	// Six of the ten bytes lie before the position, so four are left.
	EXPECT_EQ(host::user::read(fd, big, 16), 4);
	EXPECT_EQ(host::user::peek(big, 4), "ghij");
	EXPECT_EQ(host::user::lseek(fd, -1), -EINVAL);
	EXPECT_EQ(host::user::lseek(fd, 0), 0);
	// Here no byte can be copied, so the fault itself is the result.
	EXPECT_EQ(host::user::read(fd, host::user::kernel_address(), 4), -EFAULT);
	EXPECT_EQ(host::user::close(fd), 0);
	EXPECT_EQ(host::user::close(fd), -EBADF);
}

// A handler that returns more than it wrote hands out bytes of the page
// that it did not write: they show the poison (0x5a), whatever the reads
// before wrote to the page, within their texts or past them.
struct UnwrittenCase {
	const char *what;
	int before_length, before_beyond; // the read before: its text, and what it wrote past it
	int length, unwritten;            // this read's text, and its last bytes left alone
};

const UnwrittenCase unwritten_cases[] = {
	{ "on a page that held a shorter text", 10, 0, 40, 30 },
	{ "where the text before was", 40, 0, 40, 30 },
	{ "one byte, just past the text before", 10, 0, 11, 1 },
	{ "where the handler before wrote past its text", 10, 100, 200, 190 },
	{ "where the handler before wrote up to the page's end", 10, 5000, 3000, 2990 },
	{ "after a text longer than the page", 5000, 0, 3000, 2990 },
};

TEST_F(Proc, BytesAHandlerDidNotWriteShowThePoison)
{
	// The handler gives its text at offset 0 only, so one call fills the whole result. The checked
	// lengths stay within the 3072 bytes that a call is asked for.
	control->mode = probe::once;
	for (const auto &c : unwritten_cases) {
		control->length = c.before_length;
		control->beyond = c.before_beyond;
		// The read before must write all of its text, to leave letters where this case expects
		// poison.
		control->unwritten = 0;
		ASSERT_EQ(host::user::read_all("/proc/driver/probe").error, 0) << c.what;
		control->length = c.length;
		control->beyond = 0;
		control->unwritten = c.unwritten;
		const auto r = host::user::read_all("/proc/driver/probe");
		// For length 40 with 30 unwritten, the result is "abcdefghij" and then 30 bytes of 0x5a.
		const std::size_t shown = std::size_t(c.length - c.unwritten);
		EXPECT_EQ(r.bytes, text(shown) + std::string(std::size_t(c.unwritten), '\x5a')) << c.what;
	}
}

struct ModeCase {
	unsigned mode, uid, gid;
	int flags;
	int result;
};

// The entries belong to uid 0 and gid 0, so the caller's ids choose the digit that counts. For
// 0604, a caller with 1000 and 1000 is neither owner nor group, and the last digit, 4, lets it
// read. O_RDWR needs both the read and the write bit.
const ModeCase mode_cases[] = {
	{ 0644, 0, 0, O_RDWR, 0 },
	{ 0444, 0, 0, O_WRONLY, 0 }, // the superuser passes the permission bits
	{ 0000, 0, 0, O_RDONLY, 0 },
	{ 0644, 1000, 1000, O_RDONLY, 0 },
	{ 0644, 1000, 1000, O_WRONLY, -EACCES },
	{ 0644, 1000, 1000, O_RDWR, -EACCES },
	{ 0600, 1000, 1000, O_RDONLY, -EACCES },
	{ 0604, 1000, 1000, O_RDONLY, 0 },
	{ 0640, 1000, 0, O_RDONLY, 0 }, // the file's group is root's
	{ 0640, 1000, 1000, O_RDONLY, -EACCES },
	{ 0222, 1000, 1000, O_WRONLY, 0 },
	{ 0222, 1000, 1000, O_RDONLY, -EACCES },
};

TEST_F(Proc, OpenChecksTheModeForTheCallersIds)
{
	for (const auto &c : mode_cases) {
		ASSERT_EQ(create("driver/mode", c.mode, 3), 0);
		// No case expects 1, so a body that did not run would show up as a mismatch.
		int result = 1;
		ASSERT_TRUE(host::run_as({ c.uid, c.gid }, [&] {
			result = host::user::open("/proc/driver/mode", c.flags);
			// Closing turns a successful open into 0, whatever descriptor number it got.
			if (result >= 0)
				result = host::user::close(result);
		}));
		EXPECT_EQ(result, c.result)
		        << std::oct << c.mode << " uid " << std::dec << c.uid << " flags " << c.flags;
		// Names may repeat, so an entry left here would stay behind the next case's.
		remove("driver/mode");
	}
}

TEST_F(Proc, ModesAreCompletedAsTheKernelDoes)
{
	ASSERT_EQ(create("driver/plain", 0, 3), 0);
	// A mode of 0 becomes 0444, and the regular file type, 0100000, is added.
	EXPECT_EQ(host::user::mode_of("/proc/driver/plain"), 0100444);
	EXPECT_EQ(host::user::mode_of("/proc/driver"), 040555);
	EXPECT_EQ(host::user::mode_of("/proc/driver/missing"), -ENOENT);
	host::user::Stat st;
	ASSERT_EQ(host::user::stat("/proc/driver/plain", &st), 0);
	EXPECT_EQ(st.mode, 0100444u);
	EXPECT_EQ(st.uid, 0u); // root's, as create_proc_entry leaves every entry
	EXPECT_EQ(st.gid, 0u);
	EXPECT_EQ(st.nlink, 1u);
	ASSERT_EQ(host::user::stat("/proc/driver", &st), 0);
	EXPECT_EQ(st.nlink, 2u);
	// The root lists the directory alone, since the module's own file is inside it.
	const auto root = host::user::list_dir("/proc");
	ASSERT_EQ(root.size(), 1u);
	EXPECT_EQ(root[0].name, "driver");
	remove("driver/plain");
}

TEST_F(Proc, FilesWithoutHandlersReadEmptyAndRefuseWrites)
{
	ASSERT_EQ(create("driver/none", 0644, 0), 0);
	ASSERT_EQ(create("driver/readonly", 0644, 1), 0);
	ASSERT_EQ(create("driver/writeonly", 0644, 2), 0);
	control->length = 5;
	EXPECT_EQ(host::user::read_all("/proc/driver/none").bytes, "");
	EXPECT_EQ(host::user::write_once("/proc/driver/none", "x"), -EIO);
	EXPECT_EQ(host::user::read_all("/proc/driver/readonly").bytes, "abcde");
	EXPECT_EQ(host::user::write_once("/proc/driver/readonly", "x"), -EIO);
	EXPECT_EQ(host::user::read_all("/proc/driver/writeonly").bytes, "");
	EXPECT_EQ(host::user::write_once("/proc/driver/writeonly", "xyz"), 3);
	// Compares just the three bytes written, without counting on a terminator after them.
	EXPECT_EQ(std::string(control->written, 3), "xyz");
	for (const char *name : { "driver/none", "driver/readonly", "driver/writeonly" })
		remove(name);
}

TEST_F(Proc, OpenFileKeepsItsModuleLoaded)
{
	const int fd = host::user::open("/proc/driver/probe", O_RDONLY);
	ASSERT_GE(fd, 0);
	EXPECT_EQ(host::modules::rmmod("probe_files"), -EBUSY);
	// The one reference is the open file's, as SetUp kept none.
	EXPECT_EQ(host::modules::lsmod().at(0).refcount, 1);
	host::user::close(fd);
	EXPECT_EQ(host::modules::rmmod("probe_files"), 0);
	EXPECT_FALSE(host::user::exists("/proc/driver/probe"));
}

TEST_F(Proc, RemovedFileFailsOnItsOpenDescriptor)
{
	const int fd = host::user::open("/proc/driver/probe", O_RDWR);
	ASSERT_GE(fd, 0);
	// Removal does not wait for the descriptor: reads on it fail from now on, but it must still be
	// closed. The unload at the end shows that the close gave back the module reference.
	remove("driver/probe");
	EXPECT_FALSE(host::user::exists("/proc/driver/probe"));
	EXPECT_EQ(host::user::read(fd, host::user::map(8), 8), -EINVAL);
	EXPECT_EQ(host::user::close(fd), 0);
	EXPECT_EQ(host::modules::rmmod("probe_files"), 0);
}

TEST_F(Proc, NamesResolveFromTheRootAndMayRepeat)
{
	EXPECT_EQ(create("nodir/file", 0644, 3), -ENOMEM); // no such directory
	remove("driver/missing");                          // does nothing
	ASSERT_EQ(create("driver/twice", 0644, 0), 0);
	ASSERT_EQ(create("driver/twice", 0600, 0), 0);                 // the 2.6 kernel allows it
	EXPECT_EQ(host::user::mode_of("/proc/driver/twice"), 0100600); // the newer shadows the older
	// Takes away the newer entry, 0600, so the older one with 0644 is seen again; the second
	// removal takes that one.
	remove("driver/twice");
	EXPECT_EQ(host::user::mode_of("/proc/driver/twice"), 0100644);
	remove("driver/twice");
	EXPECT_FALSE(host::user::exists("/proc/driver/twice"));

	const std::string long_name = "driver/" + std::string(100, 'n');
	ASSERT_EQ(create(long_name.c_str(), 0644, 3), 0);
	EXPECT_EQ(host::user::mode_of("/proc/" + long_name), 0100644);
	remove(long_name.c_str());
	EXPECT_FALSE(host::user::exists("/proc/" + long_name));
	// A name of 100 characters is accepted, but this path is longer than the 4096 bytes that Linux
	// allows.
	EXPECT_EQ(host::user::open("/proc/driver/" + std::string(5000, 'n'), O_RDONLY), -ENAMETOOLONG);
}

TEST_F(Proc, CreationFailsAtTheChosenCall)
{
	// The count starts here, so the module's own entry from SetUp is not in it. The second call
	// fails, and the third works again.
	host::faults::fail_create_proc_entry_at(2);
	EXPECT_EQ(create("driver/first", 0644, 0), 0);
	EXPECT_EQ(create("driver/second", 0644, 0), -ENOMEM);
	EXPECT_EQ(create("driver/third", 0644, 0), 0);
	EXPECT_TRUE(host::user::exists("/proc/driver/first"));
	EXPECT_FALSE(host::user::exists("/proc/driver/second"));
	remove("driver/first");
	remove("driver/third");
}

} // namespace
