// Writes of any bytes and any length to driver/productname, from user ranges that
// are mapped, fail at once or fail part-way.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	rel::Input in(data, size);
	rel::decode_writes(rel::File::productname, in, &fuzz::program());
	fuzz::run(fuzz::program().steps());
	return 0;
}
