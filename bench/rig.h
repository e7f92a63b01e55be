// A host kernel in virtual time with the micom module loaded and the
// slave's port bound, for the benchmarks that run inside one process. The
// far end of the port takes every byte the driver writes and answers
// nothing.
#pragma once

#include <memory>
#include <string>

#include "host/serio.h"

namespace bench
{

class Rig
{
public:
	// Null, with the reason in `error`, when the module cannot be loaded or
	// does not bind the port.
	static std::unique_ptr<Rig> start(std::string *error);
	~Rig();
	Rig(const Rig &) = delete;
	Rig &operator=(const Rig &) = delete;

	host::SerioPort &port()
	{
		return *port_;
	}

private:
	Rig() = default;
	std::unique_ptr<host::SerioPort> port_;
};

} // namespace bench
