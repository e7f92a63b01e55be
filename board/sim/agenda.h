// What the board has scheduled on the kernel's clock: bytes in flight on the
// line and answers that the slave has not sent yet. Counted, so that the
// board can run the clock until it is quiet.
#pragma once

#include <functional>
#include <memory>

#include "host/kernel.h"

namespace board
{

class Agenda
{
public:
	Agenda();
	~Agenda();
	Agenda(const Agenda &) = delete;
	Agenda &operator=(const Agenda &) = delete;

	// Runs `action` in interrupt context at `when` (host::at). Actions that
	// are still due when the agenda goes are dropped.
	void at(host::Nanos when, std::function<void()> action);

	bool pending() const
	{
		return state_->pending > 0;
	}
	// The latest time at which a pending action is due.
	host::Nanos last() const
	{
		return state_->last;
	}

	// Runs the kernel's clock until no action of the agenda is pending (at
	// most `limit` past now). False when the limit was reached, or when
	// `give_up` said so: it is asked at least every 20 ms of the clock, so
	// that a wait in real time ends soon after it says yes.
	using GiveUp = std::function<bool()>;
	bool run_until_quiet(host::Nanos limit = 3600ull * 1'000'000'000ull, const GiveUp &give_up = {});

private:
	struct State {
		bool alive = true;
		unsigned pending = 0;
		host::Nanos last = 0;
	};
	std::shared_ptr<State> state_;
};

} // namespace board
