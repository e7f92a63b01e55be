/*
 * Counts the actions handed to the kernel's clock and advances it until none is left; callbacks
 * share ownership of the state, so one that fires after the agenda has gone can still read alive
 * and drop its action.
 */
#include "sim/agenda.h"

#include <algorithm>

namespace board
{

Agenda::Agenda() : state_(std::make_shared<State>())
{
}

Agenda::~Agenda()
{
	state_->alive = false;
}

void Agenda::at(host::Nanos when, std::function<void()> action)
{
	state_->pending++;
	if (when > state_->last)
		state_->last = when;
	host::at(when, [state = state_, action = std::move(action)] {
		if (!state->alive)
			return;
		state->pending--;
		action();
	});
}

bool Agenda::run_until_quiet(host::Nanos limit, const GiveUp &give_up)
{
	constexpr host::Nanos slice = 20'000'000;
	const host::Nanos start = host::now();
	while (pending()) {
		const host::Nanos now = host::now();
		if (now - start >= limit || (give_up && give_up()))
			return false;
		if (last() > now) {
			// With 50 ms to go and give_up set, the steps are 20, 20 and 10 ms.
			host::Nanos step = std::min(last() - now, limit - (now - start));
			if (give_up)
				step = std::min(step, slice);
			host::advance(step);
		} else {
			host::advance(0);
		}
	}
	return true;
}

} // namespace board
