// Module records as the loader and the rest of the kernel use them: the
// reference count that keeps a module loaded, its state, its entry points,
// and its exported symbols; symbol_get and symbol_put.
#include <linux/module.h>
#include <linux/string.h>

#include "internal.h"

namespace host::detail
{

// Gives the loader access to module records and counts the holds on them. module_prepare zeroes
// the count, so it has to run before a hold is taken. __symbol_get looks a symbol up, takes a hold
// on its owner and records the use; __symbol_put drops the hold and records that.
void module_view(const module *mod, ModuleView *view)
{
	view->name = mod->name;
	view->license = mod->license;
	view->description = mod->description;
	view->has_init = mod->init != nullptr;
	view->has_exit = mod->exit != nullptr;
	view->refcount = mod->refcount.counter;
	view->state = mod->state;
}

void module_prepare(module *mod)
{
	mod->refcount.counter = 0;
	mod->state = module_coming;
}

void module_set_state(module *mod, int state)
{
	mod->state = state;
}

int module_call_init(module *mod)
{
	return mod->init ? (*mod->init)() : 0;
}

void module_call_exit(module *mod)
{
	if (mod->exit)
		(*mod->exit)();
}

const void *module_find_export(const module *mod, const char *name)
{
	// A null syms means no exports and ends the loop at once; syms_end is one past the last entry.
	for (const struct kernel_symbol *sym = mod->syms; sym && sym < mod->syms_end; ++sym)
		if (!strcmp(sym->name, name))
			return sym->value;
	return nullptr;
}

void module_for_each_export(const module *mod, void (*fn)(void *, const char *), void *context)
{
	for (const struct kernel_symbol *sym = mod->syms; sym && sym < mod->syms_end; ++sym)
		fn(context, sym->name);
}

} // namespace host::detail

extern "C" {

int try_module_get(struct module *module)
{
	// No owner means nothing to count, so the hold succeeds, and module_put ignores null to match.
	if (!module)
		return 1;
	// Only a module that is going refuses; one still coming can be held.
	if (module->state == host::detail::module_going)
		return 0;
	module->refcount.counter = module->refcount.counter + 1;
	return 1;
}

void module_put(struct module *module)
{
	if (module)
		module->refcount.counter = module->refcount.counter - 1;
}

void *__symbol_get(const char *name)
{
	struct module *owner = nullptr;
	const void *value = host::detail::symbol_lookup(name, &owner);
	if (!value || !try_module_get(owner))
		return nullptr;
	// The return address identifies the calling code, so it must be read here and not in a helper,
	// where it would point into this function.
	host::detail::symbol_used(__builtin_return_address(0), owner, name, true);
	return const_cast<void *>(value);
}

void __symbol_put(const char *name)
{
	struct module *owner = nullptr;
	if (!host::detail::symbol_lookup(name, &owner))
		host::detail::bug("symbol_put of a symbol that no one exports");
	module_put(owner);
	host::detail::symbol_used(__builtin_return_address(0), owner, name, false);
}

} // extern "C"

namespace host::detail
{

bool module_get(module *mod)
{
	return try_module_get(mod);
}

void module_release(module *mod)
{
	module_put(mod);
}

} // namespace host::detail
