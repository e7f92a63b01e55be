// What every fuzz target does with its input: one kernel and one loaded
// module for the whole process, brought back to the state after load and
// bind before each input; the input's program and then a program that puts
// every observable on show run on the module and on the model; where they
// part, the target stops with a report (a crash for libFuzzer). The
// module's trapping checks watch it meanwhile, and in the replay's build
// the sanitizers watch everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "program.h"

namespace fuzz
{

void run(std::span<const rel::Op> steps);

// The program of the input being run, in storage kept from input to input.
rel::Program &program();

} // namespace fuzz
