/*
 * Runs each step on the module and on the model and returns the first difference as text, empty
 * when they agree. The constructor loads and binds the module and saves its data; check() resets
 * if needed, runs the program and then the epilogue as one task, and resets again. Each step ends
 * in compare_side_effects(), which looks at key events, register accesses and stray bytes. The
 * logs of the line and the registers are shared by the steps: each comparison clears its log only
 * on a match, so after a difference the rig stays dirty and the next check() must reset it first.
 */
#include "model_rig.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/input.h"
#include "host/kernel.h"
#include "host/modules.h"
#include "host/reports.h"
#include "host/stats.h"
#include "host/trace.h"
#include "host/user.h"

namespace rel
{

namespace
{

constexpr const char *device_name = "Skelvane IrRemocon";
constexpr int ev_key = 1;

// The result is a view into `b`, not a copy, so `b` must outlive its use.
std::string_view text_of(const Bytes &b)
{
	return { reinterpret_cast<const char *>(b.data()), b.size() };
}

std::string differs(const std::string &what, const std::string &module, const std::string &model)
{
	return what + ": the module shows " + module + ", the model " + model;
}

std::string describe(const std::vector<Access> &accesses)
{
	std::string s = "[";
	char buf[40];
	for (const auto &a : accesses) {
		// The longest entry is 21 characters (separator 2, letter and blank 2, two words of 8 and
		// the sign between them) and the final zero, so 40 is enough. A size above 1 means that
		// something already follows the bracket.
		std::snprintf(buf, sizeof buf, "%s%c %08X=%08X", s.size() > 1 ? ", " : "",
		              a.write ? 'w' : 'r', a.address, a.value);
		s += buf;
	}
	return s + "]";
}

std::string describe(const std::vector<KeyEvent> &events)
{
	std::string s = "[";
	for (const auto &e : events)
		s += (s.size() > 1 ? ", " : "") + std::to_string(e.code) + (e.value ? " down" : " up");
	return s + "]";
}

[[noreturn]] void fatal(const char *what)
{
	std::fprintf(stderr, "reliability rig: %s\n", what);
	std::abort();
}

} // namespace

// ----- the rig -----

// The slave answers only as a program says (from inside the write of a
// query, or at a moment of the read's timeline), and keeps no log.
Rig::Rig()
{
	board::RigOptions options;
	options.board.baud = 0;
	options.board.monitor = false;
	options.board.registers = false; // the model's, below
	options.plug = false;
	std::string error;
	rig_ = board::Rig::start(options, &error);
	if (!rig_)
		fatal(error.c_str());
	host::trace::keep(false); // nothing here reads the kernel's log of bind steps
	slave().settings().silent = true;
	slave().settings().log = false;
	line().keep_written(true);
	// The block of 0x20 bytes holds the eight words from `set` on, with the output, clear and
	// function registers among them; the pin function word lies outside it and needs a range of
	// its own. Both lead to the one board_.
	host::io::install(Registers::set, 0x20, &board_);
	host::io::install(Registers::pinfunc, 4, &board_);
	read_buffer_ = host::user::map(read_buffer_size);
	bind();
	// Saved only after bind(), because reset() returns to this image and must find the module
	// bound. The moment of the tick is taken along with it, as the ends of reads depend on it.
	bound_ = host::modules::save_data("micom");
	if (!bound_)
		fatal("the module's data cannot be saved");
	bound_phase_ = host::now() % tick;
}

Rig::~Rig()
{
	// The reader is open on an input device of the rig's kernel, so it goes before the rig.
	events_.reset();
	rig_.reset();
}

void Rig::bind()
{
	if (!rig_->rebind())
		fatal("the port is not bound");
	// Looked up afresh on each bind, as the input device is made anew. The first call creates the
	// reader, later calls open the same one on the new device.
	device_id_ = host::input::find_id(device_name);
	if (device_id_ < 0)
		fatal("no input device after bind");
	if (events_)
		events_->open(device_id_);
	else
		events_ = std::make_unique<host::input::Reader>(device_id_);
}

// One read as `cat` makes it, in the calling task; the slave follows the
// timeline meanwhile. What the timeline still holds once the read is over
// is sent right after it, and a signal that comes too late is not sent.
// The timeline's actions find the read by its number (a byte for the index
// of their bytes below it): those of a read that has ended do nothing.
void Rig::raw_read(File file, const Timeline &timeline, std::string *text, std::uint64_t *ends)
{
	namespace u = host::user;
	// later_sent_ has one bit for each moment, 64 in all, which also keeps the index within the
	// low byte of the tag.
	if (timeline.later.size() > later_sent_.size())
		fatal("a timeline with more moments than the rig follows");
	const std::uint64_t number = ++read_number_;
	timeline_ = &timeline;
	later_sent_.reset();
	read_over_ = false;
	reader_ = host::current_task();

	const std::uint64_t start = host::now();
	if (!timeline.at_once.empty())
		slave().answer_next_frame(timeline.at_once);
	// Read 5 with moment 2 gives the tag 5 * 256 + 2 = 1282, from which the action gets back 5 and
	// 2. The number and the bit are tested before timeline_ is touched: once raw_read() returns,
	// all bits of its moments are set, so an action that fires late never follows a pointer to a
	// timeline that may be gone.
	for (std::size_t i = 0; i < timeline.later.size(); ++i)
		host::at(start + timeline.later[i].first, [this, tag = number << 8 | i] {
			const std::size_t k = tag & 0xFF;
			if (tag >> 8 == read_number_ && !later_sent_[k]) {
				later_sent_[k] = true;
				slave().send_now(timeline_->later[k].second);
			}
		});
	if (timeline.signal >= 0)
		host::at(start + std::uint64_t(timeline.signal), [this, number] {
			if (number == read_number_ && !read_over_)
				host::send_signal(reader_);
		});

	text->clear();
	const int fd = u::open(path_of(file), u::O_RDONLY);
	if (fd < 0) {
		*text = "open: " + std::to_string(fd);
	} else {
		// As `cat` does, it reads until a call returns nothing or an error. Only the first call is
		// timed, and read_over_ is set right after it, so that the signal cannot reach the calls
		// that just find the end of the file. If the open fails, `*ends` is left as the caller set
		// it.
		for (bool first = true;; first = false) {
			const long n = u::read(fd, read_buffer_, read_buffer_size);
			if (first) {
				*ends = host::now() - start;
				read_over_ = true;
			}
			if (n <= 0)
				break;
			u::peek(read_buffer_, std::size_t(n), text);
		}
		u::close(fd);
	}
	read_over_ = true;
	// The answer meant for the query goes out first, then the later bytes in their order, since
	// the model takes in the rest of the timeline in the same order.
	slave().send_next_frame_answer();
	for (std::size_t i = 0; i < timeline.later.size(); ++i) {
		if (!later_sent_[i]) {
			later_sent_[i] = true;
			slave().send_now(timeline.later[i].second);
		}
	}
}

// The sizes are compared first, so the loop may index both. An empty `want` demands that nothing
// was sent.
bool Rig::sent_is(const Bytes &want) const
{
	const auto &written = rig_->board()->line().written();
	if (written.size() != want.size())
		return false;
	for (std::size_t i = 0; i < want.size(); ++i)
		if (written[i].byte != want[i])
			return false;
	return true;
}

std::string Rig::sent() const
{
	Bytes wire;
	for (const auto &w : rig_->board()->line().written())
		wire.push_back(w.byte);
	return "[" + hex(wire) + "]";
}

bool Rig::accesses_are(const std::vector<Access> &want)
{
	const auto &log = host::io::log();
	if (log.size() != want.size())
		return false;
	for (std::size_t i = 0; i < want.size(); ++i)
		if (Access { log[i].write, log[i].address, log[i].value } != want[i])
			return false;
	return true;
}

std::string Rig::accesses()
{
	std::vector<Access> accesses;
	for (const auto &a : host::io::log())
		accesses.push_back({ a.write, a.address, a.value });
	return describe(accesses);
}

std::string Rig::read(const Op &op, Model &model)
{
	++reads;
	std::uint64_t ends = 0;
	// Taken before the read, which moves the clock. With a timeout of 2 ticks, a read begun a
	// quarter into a tick times out after 7/4 ticks, not 2.
	const std::uint64_t phase = host::now() % tick;
	raw_read(op.file, op.timeline, &text_, &ends);
	predict_read(model, op.file, op.timeline, phase, &prediction_);
	const ReadPrediction &p = prediction_;
	if (text_ != p.text)
		return differs("text", printable(text_), printable(p.text));
	if (!sent_is(p.wire))
		return differs("bytes sent", sent(), "[" + hex(p.wire) + "]");
	// Must be empty before compare_side_effects(), which takes any byte left on the line for one
	// that was not due.
	line().clear_written();
	if (ends != p.ends)
		return differs("end of the read (ns after its start)", std::to_string(ends),
		               std::to_string(p.ends));
	// A bound that holds whatever the model predicts: a timeout of 2 ticks allows at most
	// 30,000,000 ns.
	if (ends > (model.timeout_of(op.file) + 1) * tick)
		return "the read lasts " + std::to_string(ends) + " ns, longer than its timeout and a tick";
	return compare_side_effects(model);
}

std::string Rig::write(const Op &op, Model &model)
{
	namespace u = host::user;
	++writes;
	u::uaddr address = 0, mapping = 0;
	std::size_t available = 0;
	switch (op.range) {
	case Range::mapped:
		mapping = address = u::map(op.data.size());
		u::poke(address, text_of(op.data));
		available = op.data.size();
		break;
	case Range::unmapped:
		mapping = u::map(1);
		// Nothing can be copied from here, so `available` stays 0 while the model still gets the
		// data and the count.
		address = mapping + 4096; // the guard page behind it
		break;
	case Range::kernel:
		address = u::kernel_address();
		break;
	}
	// Holds the error of the open if that fails, so the model has to predict refused opens as
	// well.
	long returned;
	const int fd = u::open(path_of(op.file), u::O_WRONLY);
	if (fd < 0) {
		returned = fd;
	} else {
		returned = u::write(fd, address, op.count);
		u::close(fd);
	}
	if (mapping)
		u::unmap(mapping);

	WriteResult &r = write_result_;
	model.write(op.file, op.data, op.count, available, &r);
	if (returned != r.returned)
		return differs("result of the write", std::to_string(returned), std::to_string(r.returned));
	if (!sent_is(r.wire))
		return differs("bytes sent", sent(), "[" + hex(r.wire) + "]");
	line().clear_written();
	// The accesses of the write itself are settled and cleared here; what compare_side_effects()
	// finds afterwards must match model.accesses() alone.
	if (!accesses_are(r.accesses))
		return differs("register accesses", accesses(), describe(r.accesses));
	host::io::clear_log();
	return compare_side_effects(model);
}

std::string Rig::compare_side_effects(Model &model)
{
	events_->read(&events_read_);
	const auto &expected = model.events();
	bool same = events_read_.size() == expected.size();
	for (std::size_t i = 0; i < events_read_.size(); ++i) {
		const auto &e = events_read_[i];
		if (e.type != ev_key)
			return "an event of type " + std::to_string(e.type) + " on the input device";
		// `same` starts out false when the sizes differ, and the short circuit then keeps
		// expected[i] from being read past its end.
		same = same && KeyEvent { e.code, e.value } == expected[i];
	}
	if (!same) {
		std::vector<KeyEvent> events;
		for (const auto &e : events_read_)
			events.push_back({ e.code, e.value });
		return differs("key events", describe(events), describe(expected));
	}
	model.clear_events();

	if (!accesses_are(model.accesses()))
		return differs("register accesses", accesses(), describe(model.accesses()));
	host::io::clear_log();
	model.clear_accesses();

	// The callers have cleared the bytes they expected. For steps other than reads and writes,
	// this demands that the module sends nothing.
	if (!line().written().empty())
		return "bytes sent where none were due: " + sent();
	return model.broken();
}

std::string Rig::run(const Op &op, Model &model)
{
	switch (op.kind) {
	case Op::Kind::bytes:
		slave().send_now(op.data);
		model.receive(op.data);
		break;
	case Op::Kind::read:
		return read(op, model);
	case Op::Kind::write:
		return write(op, model);
	case Op::Kind::keycode: {
		const int got = host::input::set_keycode(device_id_, op.index, op.code);
		const int expected = model.set_keycode(op.index, op.code);
		if (got != expected)
			return differs("result of EVIOCSKEYCODE", std::to_string(got),
			               std::to_string(expected));
		break;
	}
	case Op::Kind::rebind:
		bind();
		model.bind();
		break;
	}
	return compare_side_effects(model);
}

std::string Rig::run(std::span<const Op> program, Model &model)
{
	dirty_ = true;
	std::string d;
	// Lives outside the task, so it can be read after a hang. If step 3 differs, the loop still
	// counts on to 4 and the step is at - 1; if step 3 hangs, `at` stays 3.
	std::size_t at = 0;
	const bool ended = host::run_as({}, [&] {
		for (; at < program.size() && d.empty(); ++at)
			d = run(program[at], model);
	});
	if (!ended)
		return "step " + std::to_string(at) + " (" + describe(program[at]) + "): the task hangs";
	if (!d.empty())
		return "step " + std::to_string(at - 1) + " (" + describe(program[at - 1]) + "): " + d;
	return "";
}

// The state after load and bind: the module's data as it was then, with the
// kernel's records that it refers to as they were then or as a rebind made
// them anew (its files, the bound port, its input device); the board's
// registers as they were, the clock at the same moment of a tick, and the
// model afresh. The module must be at rest: no timer of it armed, nothing
// holding it (every read and write has ended).
std::string Rig::reset(Model &model)
{
	// These checks come before anything is put back, and dirty_ is cleared only at the very end,
	// so a reset that fails is tried again by the next check().
	if (host::stats::counters().module_allocations != 0)
		return "the module allocated memory";
	if (host::reports::pending() != 0)
		return "the host kernel reported a misuse";
	const int restored = host::modules::restore_data(*bound_);
	if (restored == -EBUSY)
		return "the module is not at rest: a timer of it is armed, or a reference on it is held";
	if (restored != 0)
		return "the module's data cannot be put back (" + std::to_string(restored) + ")";
	// Moves on to the next moment with the saved phase. From 7,000,000 to a saved 2,000,000 it is
	// (2 + 10 - 7) million = 5,000,000 ns. Adding a tick keeps the unsigned difference from
	// wrapping, and the last remainder makes equal phases advance by 0.
	host::advance((bound_phase_ + tick - host::now() % tick) % tick);
	board_.registers = Registers {};
	host::io::clear_log();
	line().clear_written();
	// Drains events that nobody has compared yet; left in the queue they would count against the
	// next program.
	events_->read(&events_read_);
	model.reset();
	dirty_ = false;
	return "";
}

std::string Rig::check(std::span<const Op> program, Model &model)
{
	if (dirty_) {
		if (std::string why = reset(model); !why.empty())
			return "before the program: " + why;
	}
	static const std::vector<Op> after = epilogue();
	// What the one process runs, and how far it came.
	struct Run {
		Rig *rig;
		std::span<const Op> program;
		Model &model;
		std::size_t at = 0;
		std::string d;
		const Op &step(std::size_t i) const
		{
			// The epilogue is numbered on from the program: after 3 steps, index 4 is after[1].
			return i < program.size() ? program[i] : after[i - program.size()];
		}
	} r { this, program, model, 0, {} };
	dirty_ = true;
	const bool ended = host::run_as({}, [run = &r] {
		for (; run->at < run->program.size() + after.size() && run->d.empty(); ++run->at)
			run->d = run->rig->run(run->step(run->at), run->model);
	});
	// This reset is also the test that the module is at rest. It leaves the rig unmarked, so the
	// next check() starts without another one.
	if (ended && r.d.empty()) {
		if (std::string why = reset(model); !why.empty())
			return "afterwards: " + why;
		return "";
	}
	const std::size_t step = ended ? r.at - 1 : r.at;
	const std::string where = step < program.size() ? "step " + std::to_string(step) : "afterwards";
	return where + " (" + describe(r.step(step)) + "): " + (ended ? r.d : "the task hangs");
}

} // namespace rel
