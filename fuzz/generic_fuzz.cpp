// Writes of any bytes and any length to the files with the generic writer,
// driver/charger and driver/lbo (the first byte picks the file).
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	rel::Input in(data, size);
	const rel::File file = in.byte() & 1 ? rel::File::lbo : rel::File::charger;
	rel::decode_writes(file, in, &fuzz::program());
	fuzz::run(fuzz::program().steps());
	return 0;
}
