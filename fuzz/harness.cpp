#include "harness.h"

#include <cstdio>
#include <cstdlib>

#include "rig.h"

namespace fuzz {

namespace {

// Booted once: a boot per input would unload the module, and libFuzzer
// cannot follow the coverage of a module that is unloaded.
rel::Rig &rig()
{
	static auto *r = new rel::Rig;
	return *r;
}

[[noreturn]] void part(const std::string &where, const std::vector<rel::Op> &program)
{
	std::fprintf(stderr, "the module and the model part: %s\nthe program:\n%s", where.c_str(),
	             rel::describe(program).c_str());
	std::abort();
}

} // namespace

void run(const std::vector<rel::Op> &program)
{
	static rel::Model model;
	const std::string where = rig().check(program, model);
	if (!where.empty())
		part(where, program);
}

} // namespace fuzz
