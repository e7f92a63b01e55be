// Malformed writes to every writable file, one table: zero bytes, one byte,
// oversized writes, non-digits, signs, blanks, huge numbers, an embedded zero
// byte, and user ranges that fail whole or part-way. Each row gives what the
// write returns, the frame on the line and what the file shows afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/io.h"
#include "host/kernel.h"
#include "host/modules.h"
#include "host/user.h"
#include "model.h"
#include "model_rig.h"

namespace
{

using namespace std::string_literals;
using rel::File;

enum class Range { whole, kernel, unmapped, first };

struct bad_write {
	const char *name;
	File file;
	std::string bytes;   // what lies in user memory
	unsigned long count; // what the writer asks for
	Range range; // kernel: the access check fails; unmapped: the first byte faults; first: only `bytes`
	             // are mapped
	long returned;
	const char *wire;  // the frame sent, "" for none
	const char *after; // productname: the file's text; usbhost: "on", "off" or "untouched"; else unused
};

constexpr unsigned long huge = 0x7FFFF000; // the most a write hands to a driver

const bad_write bad_writes[] = {
	// power: at most four bytes a call, the first decides
	{ "power, zero bytes", File::power, "", 0, Range::whole, 0, "", "" },
	{ "power, '2' alone", File::power, "2", 1, Range::whole, 1, "", "" },
	{ "power, '2' and one digit", File::power, "21", 2, Range::whole, 2, "", "" },
	{ "power, oversized", File::power, "215" + std::string(200, '9'), 203, Range::whole, 4,
	  "55 B0 00 0F BF FE", "" },
	{ "power, non-digits", File::power, "2ab", 3, Range::whole, 3, "55 B0 02 1C CE FE",
	  "" }, // (49 * 10 + 50)
	{ "power, a sign", File::power, "-1", 2, Range::whole, 2, "", "" },
	{ "power, a blank first", File::power, " 9", 2, Range::whole, 2, "", "" },
	{ "power, a huge number", File::power, "299999999999", 12, Range::whole, 4, "55 B0 00 63 13 FE", "" },
	{ "power, zero bytes as digits", File::power, "2\0\0"s, 3, Range::whole, 3, "55 B0 FD F0 9D FE",
	  "" }, // -528
	{ "power, a zero byte first", File::power,
	  "\0"
	  "1"s,
	  2, Range::whole, 2, "", "" },
	{ "power, kernel address", File::power, "1", 1, Range::kernel, 1, "", "" },
	{ "power, unmapped", File::power, "9", 1, Range::unmapped, 1, "", "" },
	{ "power, '2' and one digit mapped of three", File::power, "21", 3, Range::first, 3, "", "" },
	{ "power, '4' mapped, more asked", File::power, "4", 10, Range::first, 4, "55 D5 33 00 08 FE", "" },
	{ "power, huge count", File::power, "9", huge, Range::first, 4, "55 E2 00 00 E2 FE", "" },

	// beep: "pitch,duration", the whole count consumed
	{ "beep, zero bytes", File::beep, "", 0, Range::whole, 0, "", "" },
	{ "beep, one byte", File::beep, "5", 1, Range::whole, 1, "", "" },
	{ "beep, a comma alone", File::beep, ",", 1, Range::whole, 1, "55 E4 00 00 E4 FE", "" },
	{ "beep, oversized", File::beep, "1000,200" + std::string(4088, 'x'), 4096, Range::whole, 4096,
	  "55 E4 32 32 48 FE", "" },
	{ "beep, digits past the 31st byte", File::beep, "1000," + std::string(26, '0') + "200", 34,
	  Range::whole, 34, "55 E4 32 00 16 FE", "" },
	{ "beep, non-digits", File::beep, "abc,def", 7, Range::whole, 7, "55 E4 00 00 E4 FE", "" },
	{ "beep, signs", File::beep, "-1000,+200", 10, Range::whole, 10, "55 E4 00 00 E4 FE", "" },
	{ "beep, blanks", File::beep, " 1000, 200", 10, Range::whole, 10, "55 E4 00 00 E4 FE", "" },
	{ "beep, huge numbers", File::beep, "99999999999,99999999999", 23, Range::whole, 23,
	  "55 E4 00 00 E4 FE", "" },
	{ "beep, a pitch that wraps to 1000", File::beep, "4294968296,200", 14, Range::whole, 14,
	  "55 E4 32 32 48 FE", "" },
	{ "beep, a zero byte before the comma", File::beep, "1000\0,200"s, 9, Range::whole, 9, "", "" },
	{ "beep, kernel address", File::beep, "1000,200", 8, Range::kernel, 8, "", "" },
	{ "beep, unmapped", File::beep, "1000,200", 8, Range::unmapped, 8, "", "" },
	{ "beep, fault after the comma", File::beep, "1000,", 8, Range::first, 8, "55 E4 32 00 16 FE", "" },
	{ "beep, huge count", File::beep, "1000,200", huge, Range::first, int(huge), "55 E4 32 32 48 FE",
	  "" },

	// restart: one number, its low 16 bits
	{ "restart, zero bytes", File::restart, "", 0, Range::whole, 0, "", "" },
	{ "restart, one byte", File::restart, "1", 1, Range::whole, 1, "55 B0 00 01 B1 FE", "" },
	{ "restart, oversized", File::restart, "300" + std::string(5000, 'x'), 5003, Range::whole, 5003,
	  "55 B0 01 2C DD FE", "" },
	{ "restart, non-digits", File::restart, "abc", 3, Range::whole, 3, "", "" },
	{ "restart, a sign", File::restart, "+300", 4, Range::whole, 4, "", "" },
	{ "restart, a blank", File::restart, " 300", 4, Range::whole, 4, "", "" },
	{ "restart, huge, wraps", File::restart, "4294967597", 10, Range::whole, 10, "55 B0 01 2D DE FE",
	  "" },
	{ "restart, huge beyond 64 bits", File::restart, "18446744073709551917", 20, Range::whole, 20,
	  "55 B0 01 2D DE FE", "" },
	{ "restart, a zero byte", File::restart,
	  "3\0"
	  "00"s,
	  4, Range::whole, 4, "55 B0 00 03 B3 FE", "" },
	{ "restart, kernel address", File::restart, "300", 3, Range::kernel, 3, "", "" },
	{ "restart, fault part-way", File::restart, "30", 3, Range::first, 3, "55 B0 00 1E CE FE", "" },

	// usbhost: the first byte decides; a write without one touches nothing
	{ "usbhost, zero bytes", File::usbhost, "", 0, Range::whole, 0, "", "untouched" },
	{ "usbhost, '0'", File::usbhost, "0", 1, Range::whole, 1, "", "off" },
	{ "usbhost, oversized", File::usbhost, "0" + std::string(100, 'x'), 101, Range::whole, 101, "",
	  "off" },
	{ "usbhost, non-digit", File::usbhost, "x", 1, Range::whole, 1, "", "on" },
	{ "usbhost, a sign", File::usbhost, "-0", 2, Range::whole, 2, "", "on" },
	{ "usbhost, a blank", File::usbhost, " 0", 2, Range::whole, 2, "", "on" },
	{ "usbhost, a zero byte", File::usbhost, "\0"s, 1, Range::whole, 1, "", "on" },
	{ "usbhost, kernel address", File::usbhost, "0", 1, Range::kernel, 1, "", "untouched" },
	{ "usbhost, unmapped", File::usbhost, "0", 1, Range::unmapped, 1, "", "untouched" },
	{ "usbhost, nothing mapped of one", File::usbhost, "", 1, Range::first, 1, "", "untouched" },

	// productname: nine bytes kept, the whole count consumed
	{ "productname, zero bytes", File::productname, "", 0, Range::whole, 0, "", "[]\n" },
	{ "productname, one byte", File::productname, "a", 1, Range::whole, 1, "", "[a]\n" },
	{ "productname, oversized", File::productname, std::string(100, 'n'), 100, Range::whole, 100, "",
	  "[nnnnnnnnn]\n" },
	{ "productname, blanks and signs kept", File::productname, " -1 +2", 6, Range::whole, 6, "",
	  "[ -1 +2]\n" },
	{ "productname, a zero byte", File::productname, "ab\0cd"s, 5, Range::whole, 5, "", "[ab]\n" },
	{ "productname, kernel address", File::productname, "abc", 3, Range::kernel, 3, "", "[]\n" },
	{ "productname, fault part-way", File::productname, "abc", 6, Range::first, 6, "", "[abc]\n" },
	{ "productname, huge count", File::productname, "abc", huge, Range::first, int(huge), "", "[abc]\n" },

	// the generic writer of charger and lbo: four bytes a call, nothing done
	{ "charger, zero bytes", File::charger, "", 0, Range::whole, 0, "", "" },
	{ "charger, oversized", File::charger, std::string(64, '1'), 64, Range::whole, 4, "", "" },
	{ "lbo, one byte", File::lbo, "7", 1, Range::whole, 1, "", "" },
	{ "lbo, kernel address", File::lbo, "7777777777", 10, Range::kernel, 4, "", "" },
	{ "lbo, unmapped", File::lbo, "7", 3, Range::unmapped, 3, "", "" },

	// keeloq has no write handler
	{ "keeloq, refused", File::keeloq, "1", 1, Range::whole, -EIO, "", "" },
};

class BadInput : public ::testing::Test
{
protected:
	void SetUp() override
	{
		rig = std::make_unique<rel::Rig>();
	}
	void TearDown() override
	{
		rig.reset();
	}

	long write(const bad_write &c)
	{
		namespace u = host::user;
		u::uaddr address = 0, mapping = 0;
		switch (c.range) {
		case Range::whole:
		case Range::first:
			mapping = address = u::map(c.bytes.size());
			u::poke(address, c.bytes);
			break;
		case Range::unmapped:
			mapping = u::map(1);
			address = mapping + 4096;
			break;
		case Range::kernel:
			address = u::kernel_address();
			break;
		}
		long n = 0;
		host::run_as({}, [&] {
			const int fd = u::open(rel::path_of(c.file), u::O_WRONLY);
			n = u::write(fd, address, c.count);
			u::close(fd);
		});
		if (mapping)
			u::unmap(mapping);
		return n;
	}

	// The last word written to the output register, as the file's line.
	static std::string line_state()
	{
		std::string state = "untouched";
		for (const auto &a : host::io::log())
			if (a.write && a.address == rel::Registers::output)
				state = a.value == 0x01000000 ? "off" : a.value == 0x01000100 ? "on" : "?";
		return state;
	}

	std::unique_ptr<rel::Rig> rig;
};

TEST_F(BadInput, EveryWritableFile)
{
	for (const auto &c : bad_writes) {
		host::io::clear_log();
		EXPECT_EQ(write(c), c.returned) << c.name;
		rel::Bytes sent;
		for (const auto &w : rig->line().take_written())
			sent.push_back(w.byte);
		EXPECT_EQ(rel::hex(sent), c.wire) << c.name;
		if (c.file == File::usbhost) {
			EXPECT_EQ(line_state(), c.after) << c.name;
		}
		if (c.file == File::productname) {
			EXPECT_EQ(host::user::read_all(rel::path_of(c.file)).bytes, c.after) << c.name;
		}

		// The model agrees with the table.
		rel::Model model;
		const std::size_t available =
		        c.range == Range::kernel || c.range == Range::unmapped ? 0 : c.bytes.size();
		const auto want =
		        model.write(c.file, rel::Bytes(c.bytes.begin(), c.bytes.end()), c.count, available);
		EXPECT_EQ(want.returned, c.returned) << "model: " << c.name;
		EXPECT_EQ(rel::hex(want.wire), c.wire) << "model: " << c.name;
	}
}

} // namespace
