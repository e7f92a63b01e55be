#include "files/files.h"
#include "link/frame.h"
#include "link/status.h"

/* ----- The seven status files: created, removed and searched in this order ----- */
/* clang-format off */
struct status_entry status_list[MICOM_STATUS_FILES] = {
	{ "driver/charger", IRCON_CODE_CHARGER, -1, charger_read,       micom_devices_write },
	{ "driver/usbhost", IRCON_CODE_USBHOST, -1, usbled_read,        usbled_write        },
	{ "driver/power",   IRCON_CODE_POWER,   -1, power_read,         power_write         },
	{ "driver/lbo",     IRCON_CODE_LBO,     -1, micom_devices_read, micom_devices_write },
	{ "driver/keeloq",  IRCON_CODE_KEELOQ,  -1, keeloq_read,        nullptr             },
	{ "driver/beep",    IRCON_CODE_BEEP,    -1, nullptr,            beep_write          },
	{ "driver/restart", IRCON_CODE_RESTART, -1, nullptr,            restart_write       },
};
/* clang-format on */
