// Linked into every test program: a test during which the host kernel
// reported a misuse (host/reports.h) and that did not take the report
// fails, as a run of the real kernel with a WARNING in its log would.
#include <gtest/gtest.h>

#include "host/reports.h"

namespace
{

class KernelReports : public ::testing::EmptyTestEventListener
{
	void OnTestEnd(const ::testing::TestInfo &) override
	{
		for (const auto &report : host::reports::take())
			ADD_FAILURE() << "the host kernel reported: " << report;
	}
};

const bool registered = [] {
	::testing::UnitTest::GetInstance()->listeners().Append(new KernelReports);
	return true;
}();

} // namespace
