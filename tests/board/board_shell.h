// A board shell on a fresh board: a script in, what the shell printed out.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "shell/board_target.h"
#include "shell/shell.h"

namespace test
{

struct ShellRun {
	std::string out, err;
	bool ok = false;
};

// Runs `script` as the script file "test.msh" on a board just booted with
// the module loaded and the port plugged in.
inline ShellRun run_shell(const std::string &script, shell::BoardOptions options = {})
{
	std::string error;
	auto target = shell::BoardTarget::start(options, &error);
	EXPECT_TRUE(target) << error;
	if (!target)
		return {};
	std::ostringstream out, err;
	ShellRun run;
	{
		shell::Shell sh(*target, out, err);
		run.ok = sh.run_script(script, "test.msh");
	}
	run.out = out.str();
	run.err = err.str();
	return run;
}

} // namespace test
