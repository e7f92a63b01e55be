// Every interleaving of a reply wait. The host kernel is deterministic, so
// the points at which an interrupt can reach a reader are the platform calls
// that the reader makes (host/interleave.h): the query's writes, arming the
// timer, each step of the wait loop, stopping the timer. The slave's answer,
// the timer's expiry and a signal are placed at every such point, alone and
// together, and each schedule is checked against the reply wait's steps run
// on the model: the text, the bytes sent, the moment the read returns (no
// lost wake-up, no hang, never longer than the timeout and a tick).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/interleave.h"
#include "host/kernel.h"
#include "host/task.h"
#include "host/user.h"
#include "model.h"
#include "model_rig.h"

namespace
{

using rel::Bytes;
using rel::Ending;
using rel::File;
using rel::tick;

constexpr int never = -1;

// A platform call's name, as the hook and the model's steps give it.
struct Label {
	const char *call;
	bool after;
	bool is(const char *name) const
	{
		return std::strcmp(call, name) == 0;
	}
	bool operator==(const Label &o) const
	{
		return after == o.after && is(o.call);
	}
};

std::string describe(const std::vector<Label> &labels)
{
	std::string s;
	for (std::size_t i = 0; i < labels.size(); ++i)
		s += std::to_string(i) + ":" + labels[i].call + (labels[i].after ? "+ " : "- ");
	return s;
}

// The checks compare the raw values and describe them only when they differ:
// most schedules pass, and a description costs more than the schedule.
testing::AssertionResult same_text(const std::string &module, const std::string &model)
{
	if (module == model)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << "the text: module " << rel::printable(module) << ", model " << rel::printable(model);
}

testing::AssertionResult same_bytes(const Bytes &module, const Bytes &model)
{
	if (module == model)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << "the bytes sent: module " << rel::hex(module) << ", model " << rel::hex(model);
}

testing::AssertionResult same_labels(const std::vector<Label> &module, const std::vector<Label> &model)
{
	if (module == model)
		return testing::AssertionSuccess();
	return testing::AssertionFailure()
	       << "the platform calls:\n module: " << describe(module) << "\n model:  " << describe(model);
}

// What happens at one point of a reader's steps: the point is the index of
// a platform call (before or after it) among the reader's own calls.
struct Event {
	enum Kind { answer, expiry, signal, other_ends } kind;
	int at;                       // point index; -1: before the read
	const Bytes *bytes = nullptr; // an answer of its own instead of the reader's
	bool late = false;            // at a schedule() point: once the sleep has run to the timer
};

struct Outcome {
	std::string text;
	Bytes wire;
	std::uint64_t ends = 0; // ns after the start
	std::vector<Label> labels;
	bool hung = false;
};

// The reply wait's steps as the protocol gives them, on the model's state:
// the preparation and the waiting state, the query written byte by byte,
// the timer armed, the pretest, the loop of prepare_to_wait, end condition,
// signal_pending and schedule, finish_wait, the timer stopped, the text.
// The kernel's side follows its rules: a wake-up reaches a sleeper that is
// on the queue, a signal makes schedule() return, a sleeper with nothing
// left to wake it hangs. `other_ends` runs `on_other` at its point: the
// moment another reader of the same file gives up.
// `asked`: the reader decided to wait before its turn came, so its query
// goes out whatever it would decide now.
Outcome steps(rel::Model &m, File file, const Bytes &answer, const std::vector<Event> &events,
              std::uint64_t start, bool signalled, const std::function<void()> &on_other = {},
              bool asked = false)
{
	Outcome o;
	o.labels.reserve(64);
	std::uint64_t now = start;
	const std::uint64_t due = (start / tick + m.timeout_of(file)) * tick;
	bool sig = signalled, sleeping_state = false, queued = false, armed = false, fired = false;
	auto wake = [&] {
		if (queued && sleeping_state) {
			sleeping_state = queued = false;
		}
	};
	auto fire = [&] {
		if (!armed || fired)
			return;
		now = due;
		fired = true;
		m.expire(file);
		wake();
	};
	auto apply = [&](const Event &e) {
		switch (e.kind) {
		case Event::answer:
			if (m.receive(e.bytes ? *e.bytes : answer))
				wake();
			break;
		case Event::expiry:
			fire();
			break;
		case Event::signal:
			sig = true;
			sleeping_state = false;
			break;
		case Event::other_ends:
			on_other();
			break;
		}
	};
	auto point = [&](const char *call, bool after) {
		const int i = int(o.labels.size());
		o.labels.push_back({ call, after });
		for (const auto &e : events)
			if (e.at == i && !e.late)
				apply(e);
	};
	auto call = [&](const char *name, auto &&body) {
		point(name, false);
		body();
		point(name, true);
	};
	for (const auto &e : events)
		if (e.at == never)
			apply(e);

	o.wire = asked ? m.query_frame(file) : m.query_of(file);
	if (o.wire.empty()) {
		o.text = m.finish_read(file, Ending::ended);
		o.ends = now - start;
		return o;
	}
	m.begin_wait(file);
	for (std::size_t i = 0; i < o.wire.size(); ++i)
		call("serio_write", [] {});
	call("mod_timer", [&] { armed = true; });
	Ending how = Ending::ended;
	const bool pretest = file != File::charger;
	if (!(pretest && m.wait_done(file))) {
		for (;;) {
			call("prepare_to_wait", [&] { queued = sleeping_state = true; });
			if (m.wait_done(file))
				break;
			bool pending = false;
			call("signal_pending", [&] { pending = sig; });
			if (pending) {
				how = Ending::interrupted;
				break;
			}
			point("schedule", false);
			if (sleeping_state && !sig) {
				fire(); // nothing else is scheduled: time runs to the timer
				for (const auto &e : events)
					if (e.at == int(o.labels.size()) - 1 && e.late)
						apply(e);
				if (sleeping_state) {
					o.hung = true;
					return o;
				}
			}
			sleeping_state = false;
			point("schedule", true);
		}
		call("finish_wait", [&] { queued = sleeping_state = false; });
	}
	call("del_timer", [&] { armed = false; });
	o.text = m.finish_read(file, how);
	o.ends = now - start;
	return o;
}

// ----- the module under the same schedules -----

struct Injection {
	Event::Kind kind;
	int at;      // global index of the point, or -1
	int to = -1; // the signal's reader (index); -1: the one at the point
	int reader = -1,
	    local = -1; // or: that reader's own point `local`, counted from its query's first write
	const Bytes *bytes = nullptr; // an answer of its own
};

// Runs readers of one file, each its own process, with events placed at the
// points of their platform calls (global indices over all readers' calls).
class Explorer
{
public:
	Explorer() : rig_(std::make_unique<rel::Rig>())
	{
	}

	struct Reader {
		host::TaskId task = -1;
		std::string text;
		std::uint64_t ends = 0;
		std::vector<std::pair<int, Label>> labels; // (global index, label)
		int wait_points = 0;                       // points since its query began
	};

	// Each reader's outcome; `injected` says whether every injection found its point.
	std::vector<Reader> run(File file, int readers, const Bytes &answer,
	                        std::vector<Injection> injections, bool *injected, bool *hung,
	                        std::vector<board::SerialLine::Written> *wire)
	{
		std::vector<bool> happened;
		return run(file, readers, answer, std::move(injections), &happened, injected, hung, wire);
	}

	std::vector<Reader> run(File file, int readers, const Bytes &answer,
	                        std::vector<Injection> injections, std::vector<bool> *happened,
	                        bool *injected, bool *hung, std::vector<board::SerialLine::Written> *wire)
	{
		std::vector<Reader> r(static_cast<std::size_t>(readers));
		for (auto &reader : r)
			reader.labels.reserve(64);
		int global = 0;
		times_.clear();
		std::vector<bool> done(injections.size(), false);
		host::interleave::set_hook([&](const char *call, host::interleave::Phase phase) {
			const host::TaskId self = host::current_task();
			int who = -1, local = -1;
			for (std::size_t k = 0; k < r.size(); ++k) {
				if (r[k].task != self)
					continue;
				who = int(k);
				if (r[k].wait_points > 0 || std::strcmp(call, "serio_write") == 0)
					local = r[k].wait_points++;
				r[k].labels.push_back(
				        { global, { call, phase == host::interleave::Phase::after } });
			}
			times_.push_back(host::now());
			for (std::size_t i = 0; i < injections.size(); ++i) {
				const Injection &in = injections[i];
				if (in.reader >= 0 ? in.reader != who || in.local != local : in.at != global)
					continue;
				done[i] = true;
				switch (in.kind) {
				case Event::answer:
					rig_->slave().send_now(in.bytes ? *in.bytes : answer);
					break;
				case Event::expiry:
					host::interleave::expire_next_timer();
					break;
				case Event::signal:
					host::send_signal(in.to == -1 ? self : r[std::size_t(in.to)].task);
					break;
				case Event::other_ends:
					break;
				}
			}
			++global;
		});
		const std::uint64_t start = host::now();
		for (auto &reader : r) {
			Reader *me = &reader;
			reader.task = host::spawn([me, file, start] {
				namespace u = host::user;
				const int fd = u::open(rel::path_of(file), u::O_RDONLY);
				const u::uaddr buffer = u::map(64);
				for (bool first = true;; first = false) {
					const long n = u::read(fd, buffer, 64);
					if (first)
						me->ends = host::now() - start;
					if (n <= 0)
						break;
					me->text += u::peek(buffer, std::size_t(n));
				}
				u::unmap(buffer);
				u::close(fd);
			});
		}
		*hung = false;
		for (auto &reader : r)
			*hung = !host::run_task(reader.task, 1000 * tick) || *hung;
		// Nothing asks after a reader once it is done: the kernel's table of
		// tasks stays as small as one schedule's.
		for (auto &reader : r)
			host::detach(reader.task);
		host::interleave::set_hook({});
		*injected = true;
		for (std::size_t i = 0; i < injections.size(); ++i)
			*injected = *injected && done[i];
		*happened = done;
		*wire = rig_->line().take_written();
		return r;
	}

	board::Slave &slave()
	{
		return rig_->slave();
	}
	// The moment of each global point of the last run.
	std::uint64_t time_of(int global) const
	{
		return times_[std::size_t(global)];
	}

private:
	std::unique_ptr<rel::Rig> rig_;
	std::vector<std::uint64_t> times_;
};

File reader_files[] = { File::charger, File::power, File::keeloq };

// The slave's answer to each reader's query, varied from schedule to schedule.
Bytes answer_for(File file, unsigned n)
{
	switch (file) {
	case File::charger: {
		static const std::uint8_t status[] = { 1, 3, 0, 7, 0xFF, 2 };
		return rel::frame(0xC0, 0, status[n % 6]);
	}
	case File::power: {
		static const std::uint8_t source[] = { 1, 0, 3, 5 };
		return rel::frame(0xC2, 0, source[n % 4]);
	}
	default: {
		if (n % 5 == 4)
			return rel::frame(0xE5, 0, 0xFF);
		Bytes b = rel::frame(0xE5, 0, 0);
		for (std::uint8_t i = 1; i <= 9; ++i)
			b.push_back(std::uint8_t(i * 17 + n));
		return b;
	}
	}
}

// Before each schedule the power source is unknown again, so that the power
// reader asks.
void prepare(File file, board::Slave &slave, rel::Model &model)
{
	if (file != File::power)
		return;
	const Bytes unknown = rel::frame(0xC2, 0, 0xFF);
	host::run_as({}, [&] { slave.send_now(unknown); });
	model.receive(unknown);
}

TEST(Interleavings, OneReaderEveryPointOfAnswerExpiryAndSignal)
{
	std::uint64_t explored = 0;
	for (File file : reader_files) {
		Explorer explorer;
		rel::Model model;
		// The points of an undisturbed read: the wait runs into its timeout.
		prepare(file, explorer.slave(), model);
		bool injected, hung;
		std::vector<board::SerialLine::Written> wire;
		const std::uint64_t start = host::now();
		const auto base = explorer.run(file, 1, {}, {}, &injected, &hung, &wire);
		ASSERT_FALSE(hung);
		steps(model, file, {}, {}, start, false);
		const int points = int(base[0].labels.size());
		ASSERT_GE(points, 20) << rel::name_of(file);

		unsigned n = 0;
		Bytes sent;
		for (int a = never - 1; a < points; ++a)
			for (int x = never; x < points; ++x)
				for (int s = never; s < points; ++s) {
					// a == -2: no answer at all; a == -1: the answer comes before the
					// read.
					const Bytes answer = answer_for(file, n++);
					std::vector<Injection> inj;
					std::vector<Event> ev;
					if (a >= never) {
						inj.push_back({ Event::answer, a, -1 });
						ev.push_back({ Event::answer, a });
					}
					if (x != never) {
						inj.push_back({ Event::expiry, x, -1 });
						ev.push_back({ Event::expiry, x });
					}
					if (s != never) {
						inj.push_back({ Event::signal, s, -1 });
						ev.push_back({ Event::signal, s });
					}
					prepare(file, explorer.slave(), model);
					if (a == never)
						host::run_as({}, [&] { explorer.slave().send_now(answer); });
					inj.erase(std::remove_if(
					                  inj.begin(), inj.end(),
					                  [](const Injection &i) { return i.at == never; }),
					          inj.end());
					const std::uint64_t start = host::now();
					const auto got =
					        explorer.run(file, 1, answer, inj, &injected, &hung, &wire);
					const Outcome want = steps(model, file, answer, ev, start, false);
					// A point that this schedule never reached makes it one already
					// counted.
					explored += injected;
					// Built only for a report.
					const auto where = [&] {
						std::vector<Label> l;
						for (auto &p : got[0].labels)
							l.push_back(p.second);
						return std::string(rel::name_of(file)) + ", answer at " +
						       std::to_string(a) + ", expiry at " +
						       std::to_string(x) + ", signal at " +
						       std::to_string(s) + "\n module: " + describe(l) +
						       "\n model:  " + describe(want.labels);
					};
					ASSERT_FALSE(hung) << "the read hangs: " << where();
					ASSERT_FALSE(want.hung) << where();
					sent.clear();
					for (auto &w : wire)
						sent.push_back(w.byte);
					ASSERT_TRUE(same_text(got[0].text, want.text)) << where();
					ASSERT_TRUE(same_bytes(sent, want.wire)) << where();
					ASSERT_EQ(got[0].ends, want.ends)
					        << (got[0].ends > want.ends ? "a lost wake-up: " : "")
					        << where();
					ASSERT_LE(got[0].ends, (model.timeout_of(file) + 1) * tick)
					        << where();
				}
	}
	std::printf("interleavings: %llu schedules of one reader explored\n", (unsigned long long)explored);
}

// The points of one reader in the reply wait itself: a second reader's turn
// starts at its first write; the wake-up with which the first hands the turn
// on comes after its wait and counts as its last point.
std::vector<std::pair<int, Label>> wait_points(const Explorer::Reader &r)
{
	std::vector<std::pair<int, Label>> points;
	bool started = false;
	for (const auto &p : r.labels) {
		started = started || p.second.is("serio_write");
		if (started && !p.second.is("__wake_up"))
			points.push_back(p);
	}
	return points;
}

// Where global point g falls among one reader's points: its own point at or
// before g, and whether the reader slept there and time ran on meanwhile
// (to its timer, the only thing that can pass time while both readers wait).
Event at_point(Event::Kind kind, const Explorer &x, const std::vector<std::pair<int, Label>> &points, int g,
               const Bytes *bytes = nullptr)
{
	int local = -1;
	for (std::size_t i = 0; i < points.size() && points[i].first <= g; ++i)
		local = int(i);
	Event e { kind, local, bytes };
	if (local >= 0) {
		const auto &p = points[std::size_t(local)];
		e.late = p.second.is("schedule") && !p.second.after && x.time_of(g) > x.time_of(p.first);
	}
	return e;
}

std::vector<Label> labels_of(const std::vector<std::pair<int, Label>> &points)
{
	std::vector<Label> l;
	for (const auto &p : points)
		l.push_back(p.second);
	return l;
}

// Two readers of one file: the second waits for its turn and then sends its
// own query. The slave's answer to the first query and a signal to the
// second reader are placed at every point of both readers' calls; the
// second query is answered at once or not at all.
TEST(Interleavings, TwoReadersOfOneFileEveryPointOfAnswerAndSignal)
{
	std::uint64_t explored = 0;
	for (File file : reader_files) {
		Explorer explorer;
		rel::Model model;
		const unsigned timeout = model.timeout_of(file);
		unsigned n = 0;
		int points = 0;
		for (int g1 = never; g1 < std::max(points, 1); ++g1)
			for (int g2 = never; g2 < std::max(points, 1); ++g2)
				for (bool second_answered : { false, true }) {
					const Bytes first = answer_for(file, n),
					            second = answer_for(file, n + 1);
					++n;
					prepare(file, explorer.slave(), model);
					std::vector<Injection> inj;
					const std::size_t answer_at = inj.size();
					if (g1 != never)
						inj.push_back({ Event::answer, g1, -1, -1, -1, &first });
					const std::size_t signal_at = inj.size();
					if (g2 != never)
						inj.push_back({ Event::signal, g2, 1 });
					if (second_answered)
						inj.push_back({ Event::answer, never, -1, 1, 10,
						                &second }); // within its query's last write
					bool injected, hung;
					std::vector<bool> happened;
					std::vector<board::SerialLine::Written> wire;
					const std::uint64_t start = host::now();
					const auto got = explorer.run(file, 2, first, inj, &happened,
					                              &injected, &hung, &wire);
					// An event whose point never came did not happen.
					const int e1 = g1 != never && happened[answer_at] ? g1 : never;
					const int e2 = g2 != never && happened[signal_at] ? g2 : never;
					ASSERT_FALSE(hung)
					        << rel::name_of(file) << " g1 " << g1 << " g2 " << g2;
					ASSERT_FALSE(got[0].labels.empty()) << rel::name_of(file);
					if (points == 0) // the first schedule is undisturbed: both readers
					                 // run into their timeouts
						points = std::max(got[0].labels.back().first,
						                  got[1].labels.back().first) +
						         1;
					const auto a = wait_points(got[0]), b = wait_points(got[1]);
					// Given up while waiting for its turn: points of its own, none in a
					// wait.
					const bool skipped = b.empty() && !got[1].labels.empty();
					const int a_last = got[0].labels.back().first,
					          b_first = b.empty() ? -1 : b.front().first;
					const int b_end =
					        got[1].labels.empty() ? -1 : got[1].labels.back().first;
					// Built only for a report.
					const auto where = [&] {
						return std::string(rel::name_of(file)) +
						       ", first answer at " + std::to_string(g1) +
						       ", signal to the second at " + std::to_string(g2) +
						       (second_answered ? ", second answered" : "") +
						       "\n first:  " + describe(labels_of(a)) +
						       "\n second: " + describe(labels_of(b));
					};
					if (second_answered && skipped)
						injected = false; // its query never went out: the same as
						                  // unanswered
					explored += injected;

					// The first reader, with what reaches it while it waits.
					std::string skipped_text;
					std::vector<Event> ev_a;
					if (e1 != never && e1 <= a_last)
						ev_a.push_back(
						        at_point(Event::answer, explorer, a, e1, &first));
					const bool b_in_syscall = e2 != never && !got[1].labels.empty() &&
					                          e2 >= got[1].labels.front().first;
					if (skipped && b_end <= a_last)
						ev_a.push_back(
						        at_point(Event::other_ends, explorer, a, b_end));
					const Outcome want_a =
					        steps(model, file, first, ev_a, start, false, [&] {
						        skipped_text =
						                model.finish_read(file, Ending::skipped);
					        });
					ASSERT_TRUE(same_labels(labels_of(a), want_a.labels)) << where();
					ASSERT_TRUE(same_text(got[0].text, want_a.text)) << where();
					ASSERT_EQ(got[0].ends, want_a.ends) << where();
					ASSERT_LE(got[0].ends, (timeout + 1) * tick) << where();

					// Between the two waits.
					if (e1 != never && e1 > a_last && (skipped || e1 < b_first))
						model.receive(first);
					if (skipped && b_end > a_last)
						skipped_text = model.finish_read(file, Ending::skipped);

					// Only whole frames on the line, the first reader's first.
					Bytes sent_a, sent_b;
					for (const auto &w : wire)
						(w.task == got[0].task ? sent_a : sent_b).push_back(w.byte);
					ASSERT_TRUE(same_bytes(sent_a, want_a.wire)) << where();
					ASSERT_TRUE(wire.size() <= 6 || wire[5].task == got[0].task)
					        << where();
					if (skipped) {
						// A signal while it waited for its turn: the fallback at
						// once, nothing sent.
						ASSERT_TRUE(b_in_syscall)
						        << "the second reader gave up without a signal: "
						        << where();
						ASSERT_TRUE(sent_b.empty()) << where();
						ASSERT_TRUE(same_text(got[1].text, skipped_text)) << where();
						continue;
					}
					if (!b.empty()) {
						ASSERT_GT(b_first, a_last) << "the second query went out "
						                              "before the first wait ended: "
						                           << where();
					}

					// The second reader's own wait, from its own query on.
					std::vector<Event> ev_b;
					if (e1 != never && e1 >= b_first)
						ev_b.push_back(
						        at_point(Event::answer, explorer, b, e1, &first));
					if (second_answered)
						ev_b.push_back({ Event::answer, 10, &second });
					const bool pending = b_in_syscall && e2 < b_first;
					if (b_in_syscall && e2 >= b_first)
						ev_b.push_back(at_point(Event::signal, explorer, b, e2));
					const std::uint64_t b_start = wire.size() > 6 ? wire[6].when : start;
					// With points of its own it waited for its turn, having decided to
					// ask.
					const bool asked = !got[1].labels.empty();
					const Outcome want_b =
					        steps(model, file, second, ev_b, b_start, pending, {}, asked);
					ASSERT_TRUE(same_labels(labels_of(b), want_b.labels)) << where();
					ASSERT_TRUE(same_bytes(sent_b, want_b.wire)) << where();
					ASSERT_TRUE(same_text(got[1].text, want_b.text)) << where();
					ASSERT_EQ(start + got[1].ends, b_start + want_b.ends) << where();
					ASSERT_LE(start + got[1].ends, b_start + (timeout + 1) * tick)
					        << where();
				}
	}
	std::printf("interleavings: %llu schedules of two readers of one file explored\n",
	            (unsigned long long)explored);
}

} // namespace
