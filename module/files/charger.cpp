#include <linux/kernel.h>

#include "files/files.h"
#include "link/frame.h"
#include "link/status.h"

constexpr s32 CHARGER_UNKNOWN = 2;

static const char *const charger_text[] = {
	"DC charger is plugged in and battery is charging",      /* 0 */
	"DC charger is plugged in and battery is fully charged", /* 1 */
	"Unknown",                                               /* 2 */
	"No DC charger, operating with battery",                 /* 3 */
};

static const struct micom_query charger_query = {
	.prepare = nullptr,
	.code = IRCON_CODE_CHARGER,
	.ticks = 2,
	.done = micom_state_done,
	.pretest = false,
};

/* The status that the last answered read showed, the fallback when none comes. */
static s32 old_status = -1;

/*
 * Every read at offset 0 asks the slave afresh and waits two ticks at most;
 * without an answer it shows the fallback status instead. The entry's value
 * is read anew at each step: a report may land at any moment.
 */
__cold int charger_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start;
	(void)count;
	(void)eof;

	struct status_entry *entry = micom_read_entry(off, data);
	if (!entry)
		return 0;

	const micom_reply_result result = micom_reply(entry, &charger_query);

	if (result == MICOM_REPLY_ENDED && entry->state != MICOM_EXPIRED)
		old_status = entry->value;
	else if (old_status == -1)
		old_status = CHARGER_UNKNOWN;
	else
		entry->value = old_status;

	/* One load for the number and the text: a report meanwhile cannot reach past the table. */
	s32 status = entry->value;
	const s32 shown = status;
	if (u32(status) >= ARRAY_SIZE(charger_text)) {
		status = CHARGER_UNKNOWN;
		entry->value = CHARGER_UNKNOWN;
	}
	return sprintf(page, "%d:%s\n", shown, charger_text[status]);
}
