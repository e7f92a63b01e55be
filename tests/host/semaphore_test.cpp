// Semaphores: holds taken and given back, sleepers served in the order they
// came, and signals, through a module whose file takes a hold when read.
#include <string>
#include <vector>

#include "probes.h"

namespace
{

class Semaphore : public probe::Kernel
{
protected:
	void SetUp() override
	{
		probe::Kernel::SetUp();
		load("probe_sem");
		init = reinterpret_cast<void (*)(int)>(probe::symbol<void>("probe_sem_init"));
		up = reinterpret_cast<void (*)()>(probe::symbol<void>("probe_sem_up"));
		trylock = reinterpret_cast<int (*)()>(probe::symbol<void>("probe_sem_trylock"));
	}

	// A reader of driver/sem, started and run until it has its text or sleeps.
	host::TaskId reader(std::string *text)
	{
		const auto task =
		        host::spawn([text] { *text = host::user::read_all("/proc/driver/sem").bytes; });
		host::run_pending();
		return task;
	}

	void (*init)(int) = nullptr;
	void (*up)() = nullptr;
	int (*trylock)() = nullptr;
};

TEST_F(Semaphore, DownTakesAFreeHoldAndSleepsWhenThereIsNone)
{
	init(2);
	std::string a, b, c;
	reader(&a);
	reader(&b);
	EXPECT_EQ(a, "got 1\n");
	EXPECT_EQ(b, "got 2\n");
	const auto task = reader(&c);
	EXPECT_TRUE(host::task_sleeping(task));
	EXPECT_EQ(trylock(), 1);
	up();
	ASSERT_TRUE(host::run_task(task));
	EXPECT_EQ(c, "got 3\n");
	// With nobody asleep a hold given back is free for the next taker, and only one.
	up();
	EXPECT_EQ(trylock(), 0);
	EXPECT_EQ(trylock(), 1);
}

TEST_F(Semaphore, SleepersTakeTheirHoldsInTheOrderTheyCame)
{
	init(0);
	std::vector<std::string> texts(3);
	std::vector<host::TaskId> tasks;
	for (auto &text : texts)
		tasks.push_back(reader(&text));
	for (std::size_t i = 0; i < tasks.size(); ++i) {
		for (std::size_t j = i; j < tasks.size(); ++j)
			EXPECT_TRUE(host::task_sleeping(tasks[j])) << i << " " << j;
		up();
		host::run_pending();
		EXPECT_TRUE(host::task_finished(tasks[i])) << i;
		EXPECT_EQ(texts[i], "got " + std::to_string(i + 1) + "\n");
	}
	EXPECT_EQ(trylock(), 1);
}

TEST_F(Semaphore, SignalEndsASleepWithEintrAndTakesNothing)
{
	init(0);
	std::string a, b;
	const auto first = reader(&a), second = reader(&b);
	host::send_signal(first);
	ASSERT_TRUE(host::run_task(first));
	EXPECT_EQ(a, "interrupted -4\n");
	EXPECT_TRUE(host::task_sleeping(second));
	up(); // to the one still asleep
	ASSERT_TRUE(host::run_task(second));
	EXPECT_EQ(b, "got 1\n");
	EXPECT_EQ(trylock(), 1);
}

TEST_F(Semaphore, AHoldHandedToASleeperIsKeptWhenASignalFollows)
{
	init(0);
	std::string a;
	const auto task = reader(&a);
	up();
	host::send_signal(task); // before it runs again
	ASSERT_TRUE(host::run_task(task));
	EXPECT_EQ(a, "got 1\n");
	EXPECT_EQ(trylock(), 1);
}

} // namespace
