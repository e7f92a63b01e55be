// The module on the host kernel with everything around it that a program
// needs: the board's rig with the slave on a line of no time, the board's
// I/O registers as the model has them, an open event node of the remote's
// input device. It runs each step of a program on the module and on the
// model and says where they part.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/input.h"
#include "host/io.h"
#include "host/modules.h"
#include "model.h"
#include "program.h"
#include "sim/rig.h"

namespace rel
{

// The I/O registers as the board has them, behind the host's I/O space.
class Board : public host::io::RegisterBlock
{
public:
	std::uint32_t read(std::uint32_t address) override
	{
		return registers.read(address);
	}
	void write(std::uint32_t address, std::uint32_t value) override
	{
		registers.write(address, value);
	}
	Registers registers;
};

class Rig
{
public:
	// Boots a kernel, loads the module and binds the line.
	Rig();
	~Rig();
	Rig(const Rig &) = delete;
	Rig &operator=(const Rig &) = delete;

	// Brings the module back to the state it had after load and bind, and
	// `model` with it: "" once done, else why the module cannot be.
	std::string reset(Model &model);
	// Resets, runs the program and then the epilogue (every observable on
	// show), all as one process, and checks that the module is at rest
	// afterwards: "" when the module and the model agree.
	std::string check(std::span<const Op> program, Model &model);

	// Runs one step on the module and on the model, in the calling task
	// (the program's process): "" when they agree, else what differs.
	std::string run(const Op &op, Model &model);
	// Runs a program as one process; the first difference with the step
	// that showed it.
	std::string run(std::span<const Op> program, Model &model);

	// The slave's line, which keeps what the module writes, and the slave.
	board::SerialLine &line()
	{
		return rig_->board()->line();
	}
	board::Slave &slave()
	{
		return rig_->board()->slave();
	}

	// What went through, for the figures.
	std::uint64_t bytes_sent() const
	{
		return rig_->board()->line().sent_to_module();
	}
	std::uint64_t reads = 0, writes = 0;

private:
	void raw_read(File file, const Timeline &timeline, std::string *text, std::uint64_t *ends);
	std::string read(const Op &op, Model &model);
	std::string write(const Op &op, Model &model);
	std::string compare_side_effects(Model &model);
	// What the module wrote, against what it should have (and the same for
	// the register accesses since the log was cleared).
	bool sent_is(const Bytes &want) const;
	std::string sent() const;
	static bool accesses_are(const std::vector<Access> &want);
	static std::string accesses();
	void bind();

	std::unique_ptr<board::Rig> rig_;
	Board board_;
	std::unique_ptr<host::input::Reader> events_;
	int device_id_ = -1; // the input device's, since the last bind
	// The read going on: its number, the timeline it follows and which of
	// the timeline's later bytes went out, whether it has ended, its task.
	std::uint64_t read_number_ = 0;
	const Timeline *timeline_ = nullptr;
	std::bitset<64> later_sent_;
	bool read_over_ = true;
	host::TaskId reader_ = -1;
	// The buffer that reads read into, as `cat` reads into one of its own.
	static constexpr std::size_t read_buffer_size = 4096;
	std::uintptr_t read_buffer_ = 0;
	// Storage that each step uses again.
	std::string text_;
	ReadPrediction prediction_;
	WriteResult write_result_;
	std::vector<host::input::Event> events_read_;
	// The module's data after load and bind, and the moment of a tick then.
	std::optional<host::modules::DataImage> bound_;
	std::uint64_t bound_phase_ = 0;
	bool dirty_ = false; // something ran since the last reset
};

} // namespace rel
