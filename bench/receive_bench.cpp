// The receive path in nanoseconds per byte: the bound driver's interrupt
// operation fed the three streams one byte per call, in interrupt context,
// beside a loop that only stores each byte (the baseline, same bytes, same
// run) and beside the whole way in through the serio core (SerioPort::receive).
#include <cstdio>
#include <string>
#include <vector>

#include "bench_rig.h"
#include "gbench.h"
#include "host/kernel.h"
#include "rows.h"
#include "streams.h"

namespace
{

using bench::Bytes;
using bench::Stream;

constexpr std::size_t stream_size = 6000;

// Borrowed from main's started, since the benchmark functions are handed only a state and a
// stream; valid from that assignment until started is reset.
board::Rig *rig = nullptr;
volatile std::uint8_t last_byte; // where the baseline stores each byte

// Builds all three streams on the first call and returns references to them from then on, so the
// three loops read identical bytes. The index is the enumerator's value, so the array must keep
// the order of Stream.
const Bytes &stream_of(Stream s)
{
	static const Bytes streams[] = { bench::make_stream(Stream::frames, stream_size),
		                         bench::make_stream(Stream::noise, stream_size),
		                         bench::make_stream(Stream::capture, stream_size) };
	return streams[int(s)];
}

// Runs the benchmark's loop in interrupt context, as the serio core runs a
// driver's interrupt operation.
template <typename Body> void in_interrupt(Body body)
{
	// The body holds the caller's locals by reference, so it has to run before this returns, which
	// is what run_pending is for.
	host::post(body);
	host::run_pending();
}

// Because last_byte is volatile the compiler must make every store, which keeps the baseline loop
// from being optimised away.
void store_loop(benchmark::State &state, Stream s)
{
	const Bytes &bytes = stream_of(s);
	in_interrupt([&] {
		for (auto _ : state)
			for (std::uint8_t b : bytes)
				last_byte = b;
	});
	// One iteration is a whole pass, so 10 iterations over 6000 bytes count as 60000 items.
	state.SetItemsProcessed(std::int64_t(state.iterations() * bytes.size()));
}

void interrupt(benchmark::State &state, Stream s)
{
	const Bytes &bytes = stream_of(s);
	// Fetched once outside the timed loop, which then holds only the calls through the pointer.
	const auto irq = rig->port().bench_interrupt();
	in_interrupt([&] {
		for (auto _ : state)
			for (std::uint8_t b : bytes)
				irq.interrupt(irq.port, b, 0, nullptr);
	});
	state.SetItemsProcessed(std::int64_t(state.iterations() * bytes.size()));
}

void serio_core(benchmark::State &state, Stream s)
{
	const Bytes &bytes = stream_of(s);
	host::SerioPort &port = rig->port();
	// Not wrapped in in_interrupt, unlike the other two loops: the bytes enter at receive, from
	// the benchmark's own context.
	for (auto _ : state)
		for (std::uint8_t b : bytes)
			port.receive(b);
	state.SetItemsProcessed(std::int64_t(state.iterations() * bytes.size()));
}

// Registration and print_rows both build names here, as the reporter looks times up by this text.
std::string bench_name(const char *what, Stream s)
{
	return std::string(what) + "/" + bench::name_of(s);
}

const char *stream_text(Stream s)
{
	switch (s) {
	case Stream::frames:
		return "valid frames to the status table";
	case Stream::noise:
		return "random noise";
	case Stream::capture:
		return "lock-code capture (0xE5 frame + 9 code bytes)";
	}
	return "?";
}

void print_rows(const bench::KeepingReporter &reporter)
{
	for (Stream s : bench::all_streams) {
		const double n = double(stream_of(s).size());
		// Seconds per pass become nanoseconds per byte: 12 us over 6000 bytes is 0.000012 * 1e9 /
		// 6000 = 2 ns.
		const double base = reporter.seconds(bench_name("store", s)) * 1e9 / n;
		const double direct = reporter.seconds(bench_name("interrupt", s)) * 1e9 / n;
		const double serio = reporter.seconds(bench_name("serio", s)) * 1e9 / n;
		// A benchmark that was filtered out or failed has a negative time, so one missing figure
		// drops both rows of the stream; the test also keeps a zero base out of the ratios.
		if (base <= 0 || direct <= 0 || serio <= 0)
			continue;
		bench::print_row({ .area = "Receive path, ns per byte",
		                   .measure = std::string(stream_text(s)) + ": ircon_interrupt",
		                   .figure = bench::fixed(direct, 2) + " ns",
		                   .baseline = bench::fixed(base, 2) + " ns (store loop)",
		                   .ratio = bench::fixed(direct / base, 1) + "x" });
		bench::print_row({ .area = "Receive path, ns per byte",
		                   .measure = std::string(stream_text(s)) + ": through the serio core",
		                   .figure = bench::fixed(serio, 2) + " ns",
		                   .baseline = bench::fixed(base, 2) + " ns (store loop)",
		                   .ratio = bench::fixed(serio / base, 1) + "x" });
	}
}

} // namespace

int main(int argc, char **argv)
{
	auto started = bench::start_rig("receive_bench");
	if (!started)
		return 2;
	rig = started.get();

	for (Stream s : bench::all_streams) {
		for (const auto &[what, fn] :
		     { std::pair { "store", &store_loop }, std::pair { "interrupt", &interrupt },
		       std::pair { "serio", &serio_core } })
			benchmark::RegisterBenchmark(bench_name(what, s).c_str(), fn, s)
			        ->Unit(benchmark::kNanosecond);
	}
	bench::KeepingReporter reporter;
	if (!bench::run_benchmarks(argc, argv, reporter))
		return 2;
	print_rows(reporter);
	started.reset();
	return 0;
}
