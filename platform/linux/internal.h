/* What the files of the platform half share among themselves. */
#ifndef MICOM_PLATFORM_INTERNAL_H
#define MICOM_PLATFORM_INTERNAL_H

#include <linux/list.h>
#include <linux/stddef.h>

#include "glue.h"

#define container_of(ptr, type, member) \
	reinterpret_cast<type *>(reinterpret_cast<char *>(ptr) - offsetof(type, member))

/*
 * List links, in the order that lets a reader in an interrupt see either the
 * list before or the list after: the link that makes an entry reachable is
 * stored last.
 */
static inline void list_link(struct list_head *entry, struct list_head *head)
{
	entry->next = head->next;
	entry->prev = head;
	head->next->prev = entry;
	__asm__ __volatile__("" ::: "memory");
	head->next = entry;
}

static inline void list_unlink(struct list_head *entry)
{
	entry->prev->next = entry->next;
	entry->next->prev = entry->prev;
	INIT_LIST_HEAD(entry);
}

/*
 * The kernel's input core hands events on at a synchronisation event. Events
 * that the module reports from a port's receive interrupt are synchronised
 * when the interrupt returns, others at once.
 */
void input_interrupt_enter(void);
void input_interrupt_exit(void);

#endif
