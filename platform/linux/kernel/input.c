// SPDX-License-Identifier: GPL-2.0
/*
 * Input devices of the kernel's input core, allocated by the glue as the
 * core requires, standing for the platform's embedded ones.
 */
#include <linux/input.h>
#include <linux/spinlock.h>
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

static void lk_input_deliver(struct work_struct *work)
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

static DECLARE_WORK(lk_deferred_work, lk_input_deliver);

/* With the device's event lock held; more than the queue holds are dropped, with a warning. */
void lk_input_defer_event(struct pl_input_dev *dev, unsigned int type, unsigned int code, int value)
{
	unsigned long flags;
	bool queued = false;

	spin_lock_irqsave(&lk_deferred_lock, flags);
	if (lk_deferred_count < LK_DEFERRED_EVENTS) {
		lk_deferred[lk_deferred_count++] = (struct lk_deferred_event) { dev, type, code, value };
		queued = true;
	}
	spin_unlock_irqrestore(&lk_deferred_lock, flags);
	if (queued)
		schedule_work(&lk_deferred_work);
	else
		pr_warn_once("micom: events for the device's event function dropped\n");
}

/* Module unload: nothing is left to deliver. */
void lk_input_flush_events(void)
{
	flush_work(&lk_deferred_work);
}

static int lk_input_event_op(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	return pl_input_event(input_get_drvdata(dev), type, code, value);
}

static int lk_input_open_op(struct input_dev *dev)
{
	return pl_input_open(input_get_drvdata(dev));
}

static void lk_input_close_op(struct input_dev *dev)
{
	pl_input_close(input_get_drvdata(dev));
}

struct input_dev *lk_input_alloc(struct pl_input *cookie, int with_event, int with_open)
{
	struct input_dev *dev = input_allocate_device();

	if (!dev)
		return NULL;
	input_set_drvdata(dev, cookie);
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
	dev->name = name;
	dev->phys = phys;
	dev->id.bustype = bustype;
	dev->id.vendor = vendor;
	dev->id.product = product;
	dev->id.version = version;
}

void lk_input_set_bit(struct input_dev *dev, unsigned int type, int code)
{
	if (code < 0) {
		if (type <= EV_MAX)
			__set_bit(type, dev->evbit);
		return;
	}
	switch (type) {
	case EV_KEY:
		if (code <= KEY_MAX)
			__set_bit(code, dev->keybit);
		break;
	case EV_REL:
		if (code <= REL_MAX)
			__set_bit(code, dev->relbit);
		break;
	case EV_MSC:
		if (code <= MSC_MAX)
			__set_bit(code, dev->mscbit);
		break;
	case EV_LED:
		if (code <= LED_MAX)
			__set_bit(code, dev->ledbit);
		break;
	case EV_SND:
		if (code <= SND_MAX)
			__set_bit(code, dev->sndbit);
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

/* A device that cannot be registered is freed. */
int lk_input_register(struct input_dev *dev)
{
	int err = input_register_device(dev);

	if (err)
		input_free_device(dev);
	return err;
}

void lk_input_unregister(struct input_dev *dev)
{
	input_unregister_device(dev);
}

void lk_input_event(struct input_dev *dev, unsigned int type, unsigned int code, int value)
{
	input_event(dev, type, code, value);
}

void lk_input_sync(struct input_dev *dev)
{
	input_sync(dev);
}
