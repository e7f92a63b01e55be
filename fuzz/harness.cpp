#include "harness.h"

#include <cstdio>
#include <cstdlib>

#include "model_rig.h"

namespace fuzz
{

namespace
{

// Booted once: a boot per input would unload the module, and libFuzzer
// cannot follow the coverage of a module that is unloaded.
rel::Rig &rig()
{
	static auto *r = new rel::Rig;
	return *r;
}

[[noreturn]] void part(const std::string &where, std::span<const rel::Op> program)
{
	std::fprintf(stderr, "the module and the model part: %s\nthe program:\n%s", where.c_str(),
	             rel::describe(program).c_str());
	std::abort();
}

} // namespace

rel::Program &program()
{
	static auto *p = new rel::Program;
	return *p;
}

void run(std::span<const rel::Op> steps)
{
	static rel::Model model;
	const std::string where = rig().check(steps, model);
	if (!where.empty())
		part(where, steps);
}

} // namespace fuzz
