/* A module that uses a symbol of probe_files from load to unload, as other kernel code would. */
#include <linux/errno.h>
#include <linux/module.h>

extern "C" void probe_remove(const char *name);

MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Uses a symbol of probe_files");

static void (*remove_fn)(const char *);

static int probe_user_init(void)
{
	remove_fn = symbol_get(probe_remove);
	return remove_fn ? 0 : -ENOENT;
}

static void probe_user_exit(void)
{
	symbol_put(probe_remove);
}

module_init(probe_user_init);
module_exit(probe_user_exit);
