/*
 * Circular lists whose links sit inside the records, so linking allocates nothing. A head is a
 * node too and points to itself when empty, which spares insertion and removal any null checks. It
 * must be initialised before use.
 */
#ifndef _LINUX_LIST_H
#define _LINUX_LIST_H

/* The kernel's doubly linked list, as far as the platform's records embed it. */
struct list_head {
	struct list_head *next, *prev;
};

#define LIST_HEAD_INIT(name)                                                                                 \
	{                                                                                                    \
		&(name), &(name)                                                                             \
	}

#define LIST_HEAD(name) struct list_head name = LIST_HEAD_INIT(name)

static inline void INIT_LIST_HEAD(struct list_head *list)
{
	list->next = list;
	list->prev = list;
}

static inline void list_add(struct list_head *entry, struct list_head *head)
{
	entry->next = head->next;
	entry->prev = head;
	/* Must come before head->next is overwritten, while that still names the old first entry. */
	head->next->prev = entry;
	head->next = entry;
}

/* Inserting just before the head makes the entry last, giving first-in, first-out order. */
static inline void list_add_tail(struct list_head *entry, struct list_head *head)
{
	entry->next = head;
	entry->prev = head->prev;
	head->prev->next = entry;
	head->prev = entry;
}

static inline void list_del_init(struct list_head *entry)
{
	entry->prev->next = entry->next;
	entry->next->prev = entry->prev;
	/* Self-linked, the entry can be removed again harmlessly. */
	INIT_LIST_HEAD(entry);
}

static inline int list_empty(const struct list_head *head)
{
	return head->next == head;
}

#endif
