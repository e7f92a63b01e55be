// Any byte stream from the slave, with reads of the files between and
// during it, key map changes and rebinds.
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
	rel::Input in(data, size);
	rel::decode_receiver(in, &fuzz::program());
	fuzz::run(fuzz::program().steps());
	return 0;
}
