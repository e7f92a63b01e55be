// The receive path under callgrind: feeds one stream to the bound driver's
// interrupt operation, and hands the bytes that are to be counted through
// bench_counted_byte, so that
//   valgrind --tool=callgrind --collect-atstart=no --toggle-collect=bench_counted_byte
// counts exactly those calls (the wrapper's own few instructions are its
// self cost, which scripts/bench subtracts with the kernel's wake_up and
// input_event). A first pass, not counted, warms the caches and brings the
// receiver into its steady state.
//
// Usage: receive_count STREAM [BYTES]
//   STREAM: frames | noise | capture (the code bytes only) | capture-whole
// Prints the number of bytes counted.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_rig.h"
#include "host/kernel.h"
#include "streams.h"

namespace
{

using Interrupt = host::SerioPort::BenchInterrupt;

} // namespace

extern "C" {

__attribute__((noinline)) int bench_counted_byte(const Interrupt *irq, unsigned char byte)
{
	return irq->interrupt(irq->port, byte, 0, nullptr);
}

__attribute__((noinline)) int bench_uncounted_byte(const Interrupt *irq, unsigned char byte)
{
	return irq->interrupt(irq->port, byte, 0, nullptr);
}

} // extern "C"

int main(int argc, char **argv)
{
	if (argc < 2 || argc > 3) {
		std::fprintf(stderr, "usage: receive_count frames|noise|capture|capture-whole [BYTES]\n");
		return 2;
	}
	std::string name = argv[1];
	const bool code_bytes_only = name == "capture";
	if (name == "capture-whole")
		name = "capture";
	bench::Stream stream;
	if (!bench::stream_named(name, &stream)) {
		std::fprintf(stderr, "receive_count: unknown stream %s\n", argv[1]);
		return 2;
	}
	const std::size_t size = argc == 3 ? std::strtoul(argv[2], nullptr, 10) : 60000;

	auto rig = bench::start_rig("receive_count");
	if (!rig)
		return 2;
	const bench::Bytes bytes = bench::make_stream(stream, size);
	const std::vector<bool> raw = bench::capture_bytes(bytes);
	const Interrupt irq = rig->port().bench_interrupt();

	std::size_t counted = 0;
	host::post([&] {
		for (std::uint8_t b : bytes)
			bench_uncounted_byte(&irq, b);
		for (std::size_t i = 0; i < bytes.size(); i++) {
			if (code_bytes_only && !raw[i]) {
				bench_uncounted_byte(&irq, bytes[i]);
				continue;
			}
			bench_counted_byte(&irq, bytes[i]);
			counted++;
		}
	});
	host::run_pending();
	std::printf("%zu\n", counted);
	return 0;
}
