/*
 * Input devices of Linux 2.6's input core, which a driver embeds: the glue
 * keeps one for each registered platform device, with the same identity,
 * capability bits and key map.
 */
#include <linux/config.h>

#include <linux/input.h>
#include <linux/kernel.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/workqueue.h>

#include "internal.h"

/* Events for devices' own event functions, handed back in process context. */
struct lk_deferred_event {
	struct pl_input_dev *dev;
	unsigned int type, code;
	int value;
};

#define LK_DEFERRED_EVENTS 64

static struct lk_deferred_event lk_deferred[LK_DEFERRED_EVENTS];
static unsigned int lk_deferred_count;
static DEFINE_SPINLOCK(lk_deferred_lock);

static void lk_input_deliver(void *data)
{
	struct lk_deferred_event e;
	unsigned long flags;

	for (;;) {
		spin_lock_irqsave(&lk_deferred_lock, flags);
		if (!lk_deferred_count) {
			spin_unlock_irqrestore(&lk_deferred_lock, flags);
			return;
		}
		e = lk_deferred[0];
		memmove(lk_deferred, lk_deferred + 1, --lk_deferred_count * sizeof(e));
		spin_unlock_irqrestore(&lk_deferred_lock, flags);
		pl_input_deferred_event(e.dev, e.type, e.code, e.value);
	}
}

static DECLARE_WORK(lk_deferred_work, lk_input_deliver, NULL);

/* More than the queue holds are dropped, with a message. */
void lk_input_defer_event(struct pl_input_dev *dev, unsigned int type, unsigned int code, int value)
{
	static int warned;
	unsigned long flags;
	int queued = 0;

	spin_lock_irqsave(&lk_deferred_lock, flags);
	if (lk_deferred_count < LK_DEFERRED_EVENTS) {
		lk_deferred[lk_deferred_count].dev = dev;
		lk_deferred[lk_deferred_count].type = type;
		lk_deferred[lk_deferred_count].code = code;
		lk_deferred[lk_deferred_count].value = value;
		lk_deferred_count++;
		queued = 1;
	}
	spin_unlock_irqrestore(&lk_deferred_lock, flags);
	if (queued)
		schedule_work(&lk_deferred_work);
	else if (!warned++)
		printk(KERN_WARNING "micom: events for the device's event function dropped\n");
}

/* Module unload: nothing is left to deliver. */
void lk_input_flush_events(void)
{
	flush_scheduled_work();
}

static int lk_input_event_op(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	return pl_input_event(dev->private, type, code, value);
}

static int lk_input_open_op(struct input_dev *dev)
{
	return pl_input_open(dev->private);
}

static void lk_input_close_op(struct input_dev *dev)
{
	pl_input_close(dev->private);
}

struct input_dev *lk_input_alloc(struct pl_input *cookie, int with_event, int with_open)
{
	struct input_dev *dev = kmalloc(sizeof(*dev), GFP_KERNEL);

	if (!dev)
		return NULL;
	memset(dev, 0, sizeof(*dev));
	init_input_dev(dev);
	dev->private = cookie;
	if (with_event)
		dev->event = lk_input_event_op;
	if (with_open) {
		dev->open = lk_input_open_op;
		dev->close = lk_input_close_op;
	}
	return dev;
}

void lk_input_set_id(struct input_dev *dev, const char *name, const char *phys, unsigned short bustype,
                     unsigned short vendor, unsigned short product, unsigned short version)
{
	dev->name = (char *)name;
	dev->phys = (char *)phys;
	dev->id.bustype = bustype;
	dev->id.vendor = vendor;
	dev->id.product = product;
	dev->id.version = version;
}

void lk_input_set_bit(struct input_dev *dev, unsigned int type, int code)
{
	if (code < 0) {
		if (type <= EV_MAX)
			set_bit(type, dev->evbit);
		return;
	}
	switch (type) {
	case EV_KEY:
		if (code <= KEY_MAX)
			set_bit(code, dev->keybit);
		break;
	case EV_REL:
		if (code <= REL_MAX)
			set_bit(code, dev->relbit);
		break;
	case EV_MSC:
		if (code <= MSC_MAX)
			set_bit(code, dev->mscbit);
		break;
	case EV_LED:
		if (code <= LED_MAX)
			set_bit(code, dev->ledbit);
		break;
	case EV_SND:
		if (code <= SND_MAX)
			set_bit(code, dev->sndbit);
		break;
	}
}

/* The core's key-map requests read and change this table in place. */
void lk_input_set_keymap(struct input_dev *dev, void *keycode, unsigned int size, unsigned int max)
{
	dev->keycode = keycode;
	dev->keycodesize = size;
	dev->keycodemax = max;
}

/* 2.6's registration cannot fail. */
int lk_input_register(struct input_dev *dev)
{
	input_register_device(dev);
	return 0;
}

/* The core keeps no reference to a device once it is unregistered. */
void lk_input_unregister(struct input_dev *dev)
{
	input_unregister_device(dev);
	kfree(dev);
}

void lk_input_event(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	input_event(dev, type, code, value);
}

void lk_input_sync(struct input_dev *dev)
{
	input_sync(dev);
}
