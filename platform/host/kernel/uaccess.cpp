// User memory: the copies in and out, with the kernel's access check. The
// mappings behind user addresses are the machine's (machine/user_memory.cpp).
#include <asm/uaccess.h>

#include "internal.h"

using namespace host::detail;

extern "C" {

unsigned long copy_from_user(void *to, const void __user *from, unsigned long n)
{
	HOST_INTERLEAVE("copy_from_user");
	return user_copy_in(to, reinterpret_cast<uaddr>(from), n);
}

unsigned long copy_to_user(void __user *to, const void *from, unsigned long n)
{
	return user_copy_out(reinterpret_cast<uaddr>(to), from, n);
}

} // extern "C"
