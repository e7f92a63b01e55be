// The soak: random slave bytes and random reads and writes of every file,
// in virtual time, checked step by step against the model. The seed comes
// from MICOM_SOAK_SEED (or a fresh one, printed), the size in slave bytes
// from MICOM_SOAK_BYTES.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model_rig.h"
#include "program.h"

namespace
{

std::uint64_t env_number(const char *name, std::uint64_t fallback)
{
	const char *v = std::getenv(name);
	return v && *v ? std::strtoull(v, nullptr, 0) : fallback;
}

TEST(Soak, ModelAgreesThroughRandomTraffic)
{
	const std::uint64_t seed =
	        env_number("MICOM_SOAK_SEED",
	                   std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
	const std::uint64_t bytes = env_number("MICOM_SOAK_BYTES", 200'000);
	std::printf("soak: MICOM_SOAK_SEED=%llu MICOM_SOAK_BYTES=%llu\n", (unsigned long long)seed,
	            (unsigned long long)bytes);

	rel::Rig rig;
	rel::Model model;
	rel::Generator generator(seed);
	std::uint64_t steps = 0;
	while (rig.bytes_sent() < bytes) {
		// A batch as one process; the report shows the batch's steps.
		std::vector<rel::Op> batch;
		for (int i = 0; i < 500; ++i)
			batch.push_back(generator.next());
		const std::string d = rig.run(batch, model);
		ASSERT_EQ(d, "") << "seed " << seed << ", batch from step " << steps << ":\n"
		                 << rel::describe(batch);
		steps += batch.size();
	}
	std::printf("soak: %llu steps, %llu slave bytes, %llu reads, %llu writes\n",
	            (unsigned long long)steps, (unsigned long long)rig.bytes_sent(),
	            (unsigned long long)rig.reads, (unsigned long long)rig.writes);
}

} // namespace
