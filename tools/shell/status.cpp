/*
 * Failures are counted and given their prefix, then printed through say(); only fail() passes its
 * text through cli::printable().
 */
#include "status.h"

#include <ostream>

#include "cli.h"

namespace shell
{

void Status::fail(const std::string &message)
{
	failures_++;
	std::string line = origin_ + ": ";
	if (!command_.empty())
		line += command_ + ": ";
	say(cli::printable(line + message));
}

void Status::say(const std::string &line)
{
	out_.flush();
	err_ << line << '\n';
	err_.flush();
}

} // namespace shell
