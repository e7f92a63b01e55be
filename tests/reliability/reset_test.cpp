// The fuzz targets keep one module for the whole process and bring it back
// to its state after load and bind before each input, with nothing but the
// slave's bytes and user space's reads and writes. Whatever state random
// traffic leaves behind, what a fresh module would show must show again.
#include <gtest/gtest.h>

#include "program.h"
#include "rig.h"

namespace {

using rel::File;
using rel::Op;

Op read_of(File file)
{
	Op op;
	op.kind = Op::Kind::read;
	op.file = file;
	return op;
}

// Reads whose text tells the fallback states apart: silent charger reads show
// the fallback status, a silent lock code read the last status byte, a
// silent power read the state and the source; the key frames show the map.
std::vector<Op> observation()
{
	std::vector<Op> p;
	for (File f : { File::charger, File::charger, File::lbo, File::keeloq, File::power, File::productname, File::usbhost })
		p.push_back(read_of(f));
	Op keys;
	for (std::uint8_t k = 0x1D; k <= 0x30; ++k)
		for (auto b : rel::frame(0x2A, 0, k))
			keys.data.push_back(b);
	p.push_back(keys);
	return p;
}

TEST(Reset, LeavesNothingOfEarlierTraffic)
{
	rel::Rig rig;
	rel::Model model;
	for (std::uint64_t seed = 1; seed <= 40; ++seed) {
		rel::Generator generator(seed);
		std::vector<Op> dirt;
		for (int i = 0; i < 300; ++i)
			dirt.push_back(generator.next());
		ASSERT_EQ(rig.run(dirt, model), "") << "seed " << seed;
		// check() resets and compares with a fresh model.
		ASSERT_EQ(rig.check(observation(), model), "") << "after seed " << seed;
	}
}

} // namespace
