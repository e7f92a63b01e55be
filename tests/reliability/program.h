// Programs for the driver: what the slave sends, what user space reads and
// writes, in order. Fuzz targets decode them from their input, the soak
// draws them at random; the rig runs them on the module and on the model.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "model.h"

namespace rel
{

// Where the bytes of a write lie in user memory.
enum class Range {
	mapped,   // all `data` is mapped; a count beyond it runs into the guard page after it
	unmapped, // a user address with nothing mapped: the copy fails at its first byte
	kernel,   // an address above user space: the access check fails
};

struct Op {
	// A default op again, in the storage it has.
	void clear();

	enum class Kind { bytes, read, write, keycode, rebind } kind = Kind::bytes;
	Bytes data; // bytes: sent by the slave now; write: the bytes in user memory
	File file = File::lbo;
	Timeline timeline;       // read: what the slave does meanwhile
	unsigned long count = 0; // write
	Range range = Range::mapped;
	unsigned index = 0; // keycode: EVIOCSKEYCODE index and code
	int code = 0;
};

std::string describe(const Op &op);
std::string describe(std::span<const Op> program);

// A program in storage kept from one decoding to the next: an op, its bytes
// and its timeline are made anew only where a longer program needs more.
class Program
{
public:
	std::span<const Op> steps() const
	{
		return { ops_.data(), size_ };
	}
	void clear()
	{
		size_ = 0;
	}
	// The next op: a default one, in the storage of an earlier op if any.
	Op &add();

private:
	std::vector<Op> ops_;
	std::size_t size_ = 0;
};

// A reader of fuzz input: bytes as they come, zeros when it runs out.
class Input
{
public:
	Input(const std::uint8_t *data, std::size_t size) : data_(data), size_(size)
	{
	}
	bool done() const
	{
		return at_ >= size_;
	}
	std::uint8_t byte()
	{
		return at_ < size_ ? data_[at_++] : 0;
	}
	Bytes bytes(std::size_t n);
	// The next `n` bytes, at most those left, appended to `*out`.
	void bytes(std::size_t n, Bytes *out);

private:
	const std::uint8_t *data_;
	std::size_t size_, at_ = 0;
};

// Slave bytes, frames, reads with a timeline, key map changes, rebinds.
std::vector<Op> decode_receiver(Input &in);
void decode_receiver(Input &in, Program *program);
// Writes of one file (and reads of it, where it has a read handler).
std::vector<Op> decode_writes(File file, Input &in);
void decode_writes(File file, Input &in, Program *program);
// A program that leaves every observable on show: it reads every file as
// it is, then flushes the window, reads every file again with answers and
// fetches the lock code.
std::vector<Op> epilogue();

// Random programs for the soak: every file read and written, the slave's
// bytes mostly frames and their pieces, sometimes noise.
class Generator
{
public:
	explicit Generator(std::uint64_t seed) : rng_(seed)
	{
	}
	Op next();

private:
	Bytes slave_bytes();
	Timeline timeline(File file);
	Op write_op();
	unsigned below(unsigned n)
	{
		return unsigned(rng_() % n);
	}

	std::mt19937_64 rng_;
};

} // namespace rel
