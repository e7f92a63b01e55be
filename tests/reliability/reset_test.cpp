// The fuzz targets keep one module for the whole process and bring it back
// to its state after load and bind before each input: its data as it was
// then, the board and the clock's place in a tick as they were. Whatever
// state random traffic leaves behind, what a fresh module would show must
// show again.
#include <gtest/gtest.h>

#include "model_rig.h"
#include "program.h"

namespace
{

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
	for (File f : { File::charger, File::charger, File::lbo, File::keeloq, File::power, File::productname,
	                File::usbhost })
		p.push_back(read_of(f));
	Op keys;
	for (std::uint8_t k = 0x1D; k <= 0x30; ++k)
		for (auto b : rel::frame(0x2A, 0, k))
			keys.data.push_back(b);
	p.push_back(keys);
	return p;
}

std::vector<Op> random_program(std::uint64_t seed, int steps)
{
	rel::Generator generator(seed);
	std::vector<Op> p;
	for (int i = 0; i < steps; ++i)
		p.push_back(generator.next());
	return p;
}

// A program run on the module as loaded, then again after random traffic
// and a reset, agrees with a fresh model each time: the reset module shows
// what the freshly loaded one showed.
TEST(Reset, LeavesNothingOfEarlierTraffic)
{
	for (std::uint64_t seed = 1; seed <= 20; ++seed) {
		rel::Rig rig;
		rel::Model model;
		std::vector<Op> probe = random_program(1000 + seed, 40);
		for (Op &op : observation())
			probe.push_back(op);
		ASSERT_EQ(rig.check(probe, model), "") << "as loaded, seed " << seed;
		for (std::uint64_t round = 0; round < 3; ++round) {
			ASSERT_EQ(rig.run(random_program(seed * 10 + round, 300), model), "")
			        << "seed " << seed;
			// check() resets and compares with a fresh model.
			ASSERT_EQ(rig.check(probe, model), "")
			        << "after seed " << seed << ", round " << round;
		}
	}
}

} // namespace
