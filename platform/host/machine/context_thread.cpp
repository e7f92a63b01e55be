// Contexts as OS threads with a baton: each task runs on a thread of its own
// (threads are kept and reused once a task's entry has returned), but only
// the holder of the baton runs. The scheduler hands the baton to a context
// and waits until the context gives it back. Every hand-over is a wake-up of
// another thread through the host OS.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "context.h"

namespace host::detail
{

struct Context {
	std::condition_variable cv;
	void (*entry)(void *) = nullptr;
	void *arg = nullptr;
};

namespace
{

struct Baton {
	std::mutex mutex;
	std::condition_variable scheduler_cv;
	std::atomic<Context *> running { nullptr }; // null: the scheduler holds the baton
	std::thread::id scheduler_thread;
	std::vector<Context *> idle; // threads whose entry has returned
};

// Never destroyed: parked threads still wait on it when the program ends.
Baton &baton()
{
	static auto *b = new Baton;
	return *b;
}

thread_local Context *this_context = nullptr;

void give_back(std::unique_lock<std::mutex> &)
{
	baton().running = nullptr;
	baton().scheduler_cv.notify_one();
}

void thread_main(Context *c)
{
	this_context = c;
	auto &b = baton();
	std::unique_lock lock(b.mutex);
	for (;;) {
		c->cv.wait(lock, [&] { return c->entry && b.running == c; });
		auto *entry = c->entry;
		lock.unlock();
		entry(c->arg);
		lock.lock();
		c->entry = nullptr;
		give_back(lock);
	}
}

} // namespace

Context *context_create(void (*entry)(void *), void *arg)
{
	auto &b = baton();
	Context *c;
	std::lock_guard lock(b.mutex);
	if (b.idle.empty()) {
		c = new Context;
		std::thread(thread_main, c).detach();
	} else {
		c = b.idle.back();
		b.idle.pop_back();
	}
	c->entry = entry;
	c->arg = arg;
	return c;
}

void context_resume(Context *c)
{
	auto &b = baton();
	std::unique_lock lock(b.mutex);
	b.running = c;
	c->cv.notify_one();
	b.scheduler_cv.wait(lock, [&] { return b.running == nullptr; });
}

void context_yield(Context *c)
{
	auto &b = baton();
	std::unique_lock lock(b.mutex);
	give_back(lock);
	c->cv.wait(lock, [&] { return b.running == c; });
}

void context_park(Context *c)
{
	auto &b = baton();
	std::unique_lock lock(b.mutex);
	give_back(lock);
	for (;;)
		c->cv.wait(lock);
}

void context_release(Context *c)
{
	std::lock_guard lock(baton().mutex);
	baton().idle.push_back(c);
}

void context_boot()
{
	baton().scheduler_thread = std::this_thread::get_id();
}

bool context_on_cpu()
{
	const Context *running = baton().running;
	if (running)
		return this_context == running;
	return !this_context && std::this_thread::get_id() == baton().scheduler_thread;
}

const char *context_kind()
{
	return "threads";
}

} // namespace host::detail
