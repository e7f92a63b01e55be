// What a board shell drives: the kernel with the module and its serial port,
// the slave model or a real line, and the tap on the line; and, where the
// kernel runs, what the shell keeps of it between commands.
#pragma once

#include <functional>
#include <string>

#include "host/serio.h"
#include "sim/slave.h"
#include "wire/monitor.h"

namespace board
{
class GpioBlock;
}

namespace shell
{

class BoardFiles;
class RemoteEvents;

class Target
{
public:
	virtual ~Target() = default;

	// The module's serial port; null where no kernel runs (the slave alone).
	virtual host::SerioPort *port() = 0;
	// The slave model; null on a real line to a real slave.
	virtual board::Slave *slave() = 0;
	virtual board::GpioBlock *gpio() = 0;
	virtual board::Monitor &monitor() = 0;
	// Lets what is under way on the line finish: bytes in flight, the
	// slave's pending answers, bytes that came in from a real line; or
	// until `give_up` says so (Ctrl-C, a stop signal).
	virtual void settle(const std::function<bool()> &give_up) = 0;
	virtual bool real_time() const = 0;

	// What the shell keeps of the kernel between commands: the remote's
	// input events, and the board's files on the host. Null where no kernel
	// runs.
	virtual RemoteEvents *events()
	{
		return nullptr;
	}
	virtual BoardFiles *files()
	{
		return nullptr;
	}

	// A real line's failure, once it has hung up or failed ("/dev/pts/3: the
	// line hung up"); empty while it works, and where there is no real line.
	virtual std::string line_failure() const
	{
		return {};
	}
	// The writes to the line refused since then.
	virtual unsigned long refused_writes() const
	{
		return 0;
	}
};

} // namespace shell
