// Contexts as fibers on the scheduler's thread: a task is a stack of its own
// and a switch between two contexts is a few dozen instructions, with no
// system call and no other thread. Boost.Context makes the switch where it
// is found (MICOM_HOST_BOOST_CONTEXT), ucontext elsewhere (the cross builds).
//
// AddressSanitizer keeps a record of the stack it runs on; every switch
// tells it which stack comes next and, once there, which one was left, so
// that its checks go on working on the tasks' stacks. Its leak check looks
// for pointers on the stacks of threads only, so the stack of each task
// that has not ended is shown to it as well.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef MICOM_HOST_BOOST_CONTEXT
#include <boost/context/fiber.hpp>
#else
#include <ucontext.h>
#endif

#include "sanitizer.h"
#ifdef MICOM_HOST_ASAN
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#endif

#include "context.h"

namespace host::detail
{

[[noreturn]] void bug(const char *what);

namespace
{

// A task's stack, with a guard page below it that stops an overflow. Taken
// from the address space only when a page is touched, so the size costs
// nothing until it is used; the sanitizers' frames are several times larger.
constexpr std::size_t stack_size = std::size_t(1) << 20;

std::size_t page_size()
{
	static const std::size_t size = std::size_t(sysconf(_SC_PAGESIZE));
	return size;
}

// Stacks of contexts that have ended, kept for the next ones.
std::vector<char *> &free_stacks()
{
	static auto *stacks = new std::vector<char *>;
	return *stacks;
}

char *stack_map()
{
	const std::size_t guard = page_size();
	void *map = mmap(nullptr, guard + stack_size, PROT_READ | PROT_WRITE,
	                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
	if (map == MAP_FAILED)
		bug("no memory for a task's stack");
	mprotect(map, guard, PROT_NONE);
	return static_cast<char *>(map) + guard;
}

// The lowest usable address of a stack; it runs up to bottom + stack_size.
char *stack_take()
{
	auto &free = free_stacks();
	char *bottom = free.empty() ? stack_map() : free.back();
	if (!free.empty())
		free.pop_back();
#ifdef MICOM_HOST_ASAN
	__lsan_register_root_region(bottom, stack_size);
#endif
	return bottom;
}

void stack_give(char *bottom)
{
#ifdef MICOM_HOST_ASAN
	__lsan_unregister_root_region(bottom, stack_size);
#endif
	free_stacks().push_back(bottom);
}

// ----- the sanitizer's notes at each switch -----

struct StackNote {
	const void *bottom = nullptr;
	std::size_t size = 0;
};

StackNote scheduler_stack; // learnt at the first switch into a task

// Before a switch to the stack `to`; `fake` keeps the leaving context's
// state (null when it never runs again).
inline void leaving([[maybe_unused]] void **fake, [[maybe_unused]] const StackNote &to)
{
#ifdef MICOM_HOST_ASAN
	__sanitizer_start_switch_fiber(fake, to.bottom, to.size);
#endif
}

// Once on the new stack; `left` learns the stack that was left.
inline void arrived([[maybe_unused]] void *fake, [[maybe_unused]] StackNote *left)
{
#ifdef MICOM_HOST_ASAN
	__sanitizer_finish_switch_fiber(fake, left ? &left->bottom : nullptr, left ? &left->size : nullptr);
#endif
}

std::thread::id scheduler_thread;

} // namespace

struct Context {
	void (*entry)(void *) = nullptr;
	void *arg = nullptr;
	char *stack = nullptr;
	StackNote note;
	void *fake = nullptr;           // the sanitizer's state while the context is away
	void *scheduler_fake = nullptr; // the scheduler's while this context runs
	bool ended = false;
#ifdef MICOM_HOST_BOOST_CONTEXT
	boost::context::fiber fiber; // the context, while it waits to be resumed
	boost::context::fiber sink;  // the scheduler, while the context runs
#else
	ucontext_t own {}, scheduler {};
#endif
};

namespace
{

// The first moments of a context on its own stack, and its last.
void run_entry(Context *c)
{
	arrived(nullptr, &scheduler_stack);
	c->entry(c->arg);
	c->ended = true;
	leaving(nullptr, scheduler_stack);
}

#ifdef MICOM_HOST_BOOST_CONTEXT

// Hands Boost.Context the context's stack; it keeps its own record at the
// top, and gives the stack back when the fiber has ended.
struct StackOf {
	Context *c;
	boost::context::stack_context allocate()
	{
		boost::context::stack_context sc;
		sc.size = stack_size;
		sc.sp = c->stack + stack_size;
		return sc;
	}
	void deallocate(boost::context::stack_context &) noexcept
	{
	}
};

void start(Context *c)
{
	c->fiber =
	        boost::context::fiber(std::allocator_arg, StackOf { c }, [c](boost::context::fiber &&sink) {
		        c->sink = std::move(sink);
		        run_entry(c);
		        return std::move(c->sink);
	        });
}

void switch_in(Context *c)
{
	c->fiber = std::move(c->fiber).resume();
}

void switch_out(Context *c)
{
	c->sink = std::move(c->sink).resume();
}

#else

// The context being switched to, for its first moments: makecontext passes
// int arguments only.
Context *starting = nullptr;

void trampoline()
{
	Context *c = starting;
	starting = nullptr;
	run_entry(c);
	// uc_link returns to the scheduler.
}

void start(Context *c)
{
	getcontext(&c->own);
	c->own.uc_stack.ss_sp = c->stack;
	c->own.uc_stack.ss_size = stack_size;
	c->own.uc_link = &c->scheduler;
	makecontext(&c->own, trampoline, 0);
}

void switch_in(Context *c)
{
	starting = c;
	swapcontext(&c->scheduler, &c->own);
}

void switch_out(Context *c)
{
	swapcontext(&c->own, &c->scheduler);
}

#endif

} // namespace

namespace
{

// Records of contexts that have ended, kept for the next ones.
std::vector<Context *> &free_contexts()
{
	static auto *contexts = new std::vector<Context *>;
	return *contexts;
}

} // namespace

Context *context_create(void (*entry)(void *), void *arg)
{
	auto &free = free_contexts();
	Context *c = free.empty() ? new Context : free.back();
	if (!free.empty()) {
		free.pop_back();
		*c = Context {};
	}
	c->entry = entry;
	c->arg = arg;
	c->stack = stack_take();
	c->note = { c->stack, stack_size };
	start(c);
	return c;
}

void context_resume(Context *c)
{
	if (c->ended)
		bug("resuming a context that has ended");
	leaving(&c->scheduler_fake, c->note);
	switch_in(c);
	arrived(c->scheduler_fake, nullptr);
}

void context_yield(Context *c)
{
	leaving(&c->fake, scheduler_stack);
	switch_out(c);
	arrived(c->fake, &scheduler_stack);
}

void context_park(Context *c)
{
	context_yield(c);
	bug("a parked context was resumed");
}

void context_release(Context *c)
{
	if (!c->ended)
		bug("releasing a context that has not ended");
	stack_give(c->stack);
	free_contexts().push_back(c);
}

void context_boot()
{
	scheduler_thread = std::this_thread::get_id();
}

bool context_on_cpu()
{
	return std::this_thread::get_id() == scheduler_thread;
}

const char *context_kind()
{
	return "fibers";
}

} // namespace host::detail
