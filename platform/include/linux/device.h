#ifndef _LINUX_DEVICE_H
#define _LINUX_DEVICE_H

struct module;

/* The driver-model part of a driver record. */
struct device_driver {
	const char *name;
	struct module *owner;
};

/* The driver-model part of a device record. */
struct device {
	char bus_id[20];
	void *driver_data;
};

#endif
