// The port's life at every step of the readers of a file that waits: an
// unplug, an unplug and a later plug, a refused rmmod and a rebind (unplug
// and plug at once) are placed at every point of one reader's and of two
// readers' platform calls (host/interleave.h). They are process context, so
// each runs as a process of its own that becomes runnable at its point and
// gets the CPU when the readers give it up, as on the board's one-CPU
// kernel. Points between two places where the readers can give the CPU up
// or make another process runnable (schedule, a wake-up) lead to the same
// run, which is made once for all of them. Checks: no reader hangs, no byte goes to the line while the port
// is unbound, no timer is armed once the port is unbound or once every
// reader is done, rmmod is refused while a file is open, each read shows
// one of the file's texts, and the module unloads leaving nothing behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/interleave.h"
#include "host/kernel.h"
#include "host/modules.h"
#include "host/reports.h"
#include "host/serio.h"
#include "host/task.h"
#include "host/user.h"
#include "model.h"
#include "sim/rig.h"

namespace
{

using rel::Bytes;
using rel::File;
using rel::tick;

enum class Kind { unplug, plug, rmmod, rebind };

struct Action {
	Kind kind;
	int at; // the global index of the readers' point; -1: before the reads
};

const char *name_of(Kind k)
{
	switch (k) {
	case Kind::unplug:
		return "unplug";
	case Kind::plug:
		return "plug";
	case Kind::rmmod:
		return "rmmod";
	default:
		return "rebind";
	}
}

std::string describe(const std::vector<Action> &actions)
{
	std::string s;
	for (const auto &a : actions)
		s += std::string(name_of(a.kind)) + " at " + std::to_string(a.at) + "; ";
	return s;
}

const char *const charger_text[] = {
	"DC charger is plugged in and battery is charging",
	"DC charger is plugged in and battery is fully charged",
	"Unknown",
	"No DC charger, operating with battery",
};

// One of the texts that the file shows, with an answer or without one.
bool documented(File file, const std::string &t)
{
	switch (file) {
	case File::charger: {
		const auto colon = t.find(':');
		if (colon == std::string::npos)
			return false;
		const long v = std::stol(t.substr(0, colon));
		return t == std::to_string(v) + ":" + charger_text[v >= 0 && v <= 3 ? v : 2] + "\n";
	}
	case File::power:
		return t == "0:ON  :X:UNKNOWN\n" || t == "0:ON  :1:REMOCON\n";
	default:
		return t.size() == 10 && t[0] == 0 &&
		       (t.substr(1) == std::string(9, '\0') ||
		        t.substr(1) == "\x11\x22\x33\x44\x55\x66\x77\x88\x99");
	}
}

// The slave's answer to each query, half a tick after it.
Bytes answer_to(File file)
{
	switch (file) {
	case File::charger:
		return rel::frame(0xC0, 0, 1);
	case File::power:
		return rel::frame(0xC2, 0, 1);
	default: {
		Bytes b = rel::frame(0xE5, 0, 0);
		for (std::uint8_t i = 1; i <= 9; ++i)
			b.push_back(std::uint8_t(i * 0x11));
		return b;
	}
	}
}

class Bench
{
public:
	// The board's rig; the port's writes are watched for a byte that goes
	// out while it is unbound.
	Bench()
	{
		std::string error;
		board::RigOptions options;
		options.board.baud = 0;
		rig_ = board::Rig::start(options, &error);
		if (!rig_) {
			ADD_FAILURE() << error;
			std::abort();
		}
		board::Board &b = *rig_->board();
		b.slave().settings().silent = true;
		rig_->port().set_write([this, &b](std::uint8_t byte) {
			if (unbound_)
				fault("a byte goes out while the port is unbound");
			return b.line().from_module(byte);
		});
	}

	struct Outcome {
		std::vector<std::string> faults;
		std::vector<std::string> labels; // of each point: "schedule-", "__wake_up+", ...
		bool all_placed = true;
	};

	Outcome run(File file, int readers, bool answered, const std::vector<Action> &actions)
	{
		Outcome o;
		// The slave answers each reader's query half a tick after it, or never.
		board::Slave &slave = rig_->board()->slave();
		for (File f : { File::charger, File::power, File::keeloq })
			slave.stop_answering(query_code(f));
		if (answered)
			slave.answer(query_code(file), answer_to(file), tick / 2);
		faults_ = &o.faults;
		std::vector<host::TaskId> reading;
		std::vector<std::string> texts(static_cast<std::size_t>(readers));
		std::vector<bool> placed(actions.size(), false);
		std::vector<host::TaskId> acting;
		int global = 0;
		auto place = [&](int at) {
			for (std::size_t i = 0; i < actions.size(); ++i) {
				if (actions[i].at != at)
					continue;
				placed[i] = true;
				acting.push_back(host::spawn([this, kind = actions[i].kind] { act(kind); }));
			}
		};
		host::interleave::set_hook([&](const char *call, host::interleave::Phase phase) {
			for (auto task : reading)
				if (task == host::current_task()) {
					o.labels.push_back(
					        std::string(call) +
					        (phase == host::interleave::Phase::after ? "+" : "-"));
					place(global++);
					return;
				}
		});
		place(-1);
		open_ = 0;
		for (int i = 0; i < readers; ++i)
			reading.push_back(host::spawn([this, &texts, i, file] {
				namespace u = host::user;
				std::string &text = texts[std::size_t(i)];
				const int fd = u::open(rel::path_of(file), u::O_RDONLY);
				if (fd < 0) {
					text = "error " + std::to_string(fd);
					return;
				}
				++open_;
				const u::uaddr buffer = u::map(4096);
				for (long n; (n = u::read(fd, buffer, 4096)) != 0;) {
					if (n < 0) {
						text = "error " + std::to_string(n);
						break;
					}
					text += u::peek(buffer, std::size_t(n));
				}
				u::unmap(buffer);
				u::close(fd);
				--open_;
			}));
		bool hung = false;
		for (auto task : reading)
			hung = !host::run_task(task, 1000 * tick) || hung;
		host::interleave::set_hook({});
		for (auto task : acting)
			hung = !host::run_task(task, 1000 * tick) || hung;
		hung = !host::run_until_idle(1000 * tick) || hung;
		if (hung)
			fault("a process hangs");
		for (const auto &t : texts)
			if (t != "error " + std::to_string(-ENOENT) &&
			    t != "error " + std::to_string(-EINVAL) && !documented(file, t))
				fault("a read shows " + rel::printable(t));
		if (host::interleave::pending_timers() != 0)
			fault("a timer is armed after every reader is done");
		host::run_as({}, [this] { plug(); });
		for (bool p : placed)
			o.all_placed = o.all_placed && p;
		faults_ = nullptr;
		return o;
	}

	// Unloads the module, which must leave nothing behind, and loads it again.
	void reload(std::vector<std::string> *faults)
	{
		host::run_as({}, [this] { unplug(); });
		if (host::modules::rmmod("micom") != 0)
			faults->push_back("rmmod fails with no file open");
		for (const auto &r : host::reports::take())
			faults->push_back("unloaded: " + r);
		load();
	}

private:
	// Loads the module again and plugs the port in anew, as a port that
	// comes after the load.
	void load()
	{
		rig_->port().unplug();
		if (host::modules::insmod("micom") != 0)
			ADD_FAILURE() << "the module does not load";
		plug();
	}

	static std::uint8_t query_code(File file)
	{
		return rel::Model().query_frame(file)[1];
	}

	void fault(const std::string &what)
	{
		if (faults_)
			faults_->push_back(what);
	}

	void unplug()
	{
		rig_->port().unplug();
		unbound_ = true;
		if (host::interleave::pending_timers() != 0)
			fault("a timer is armed once the port is unbound");
	}

	void plug()
	{
		unbound_ = false;
		rig_->port().plug();
	}

	// In a process of its own, once the CPU is free.
	void act(Kind kind)
	{
		switch (kind) {
		case Kind::unplug:
			unplug();
			break;
		case Kind::plug:
			plug();
			break;
		case Kind::rebind:
			unplug();
			plug();
			break;
		case Kind::rmmod: {
			const bool open = open_ > 0;
			const int r = host::modules::rmmod("micom");
			if (open && r != -EBUSY)
				fault("rmmod while a file is open gives " + std::to_string(r));
			if (r == 0) {
				for (const auto &report : host::reports::take())
					fault("unloaded: " + report);
				load();
			}
			break;
		}
		}
	}

	std::unique_ptr<board::Rig> rig_;
	bool unbound_ = false;
	int open_ = 0; // readers that have the file open
	std::vector<std::string> *faults_ = nullptr;
};

// The first point of each run of points that lead to the same run: a
// process made runnable at any of them gets the CPU at the same moment,
// behind the same others. A run ends at a schedule() or a wake-up.
std::vector<int> representatives(const std::vector<std::string> &labels, int from)
{
	std::vector<int> firsts;
	bool open = false;
	for (int i = std::max(from, 0); i < int(labels.size()); ++i) {
		if (!open)
			firsts.push_back(i);
		open = !(labels[std::size_t(i)] == "schedule-" || labels[std::size_t(i)] == "__wake_up-");
	}
	return firsts;
}

TEST(Interleavings, UnplugPlugRmmodAndRebindAtEveryPointOfTheReaders)
{
	std::uint64_t runs = 0, placements = 0;
	Bench bench;
	for (File file : { File::charger, File::power, File::keeloq })
		for (int readers : { 1, 2 })
			for (bool answered : { false, true }) {
				const std::string what = std::string(rel::name_of(file)) + ", " +
				                         std::to_string(readers) + " reader(s), " +
				                         (answered ? "answered" : "silent") + ": ";
				auto check = [&](const std::vector<Action> &actions) {
					const auto o = bench.run(file, readers, answered, actions);
					runs += o.all_placed;
					EXPECT_TRUE(o.faults.empty())
					        << what << describe(actions) << "\n " << o.faults.front();
					return o;
				};
				const auto base = bench.run(file, readers, answered, {});
				const int points = int(base.labels.size());
				ASSERT_GE(points, 10) << what;
				std::vector<int> at = representatives(base.labels, 0);
				at.insert(at.begin(), -1);
				for (std::size_t n = 0; n < at.size(); ++n) {
					const int i = at[n];
					for (Kind k : { Kind::rmmod, Kind::rebind })
						check({ { k, i } });
					const auto unplugged = check({ { Kind::unplug, i } });
					for (int j : representatives(unplugged.labels, i))
						check({ { Kind::unplug, i }, { Kind::plug, j } });
					// The points this run stands for, and the plugs after each.
					const int group = (n + 1 < at.size() ? at[n + 1] : points) - i;
					placements += std::uint64_t(group) * (3 + unplugged.labels.size() -
					                                      std::size_t(std::max(i, 0)));
				}
				std::vector<std::string> faults;
				bench.reload(&faults);
				EXPECT_TRUE(faults.empty()) << what << faults.front();
			}
	std::printf("interleavings: %llu runs of unplug, plug, rmmod and rebind, for %llu placements\n",
	            (unsigned long long)runs, (unsigned long long)placements);
}

} // namespace
