#include <linux/string.h>

#include "files/files.h"
#include "link/device.h"
#include "link/frame.h"
#include "link/status.h"

/* Ends any capture still running; the record keeps its bytes. */
static __cold void keeloq_reset(void)
{
	lockcode_state = IRCON_LOCKCODE_IDLE;
	lockcode_pos = 0;
}

static __cold bool keeloq_complete(const struct status_entry *entry)
{
	return lockcode_pos == IRCON_LOCKCODE_SIZE || entry->state != MICOM_WAITING;
}

static const struct micom_query keeloq_query = {
	.prepare = keeloq_reset,
	.code = IRCON_CODE_KEELOQ,
	.ticks = 100,
	.done = keeloq_complete,
	.pretest = true,
};

/*
 * Every read at offset 0 fetches the 10-byte record: the status byte of the
 * slave's 0xE5 reply and the nine code bytes that follow it raw. A record
 * that is not complete when the wait ends shows zeros for the code bytes.
 */
__cold int keeloq_read(char *page, char **start, off_t off, int count, int *eof, void *data)
{
	(void)start;
	(void)count;
	(void)eof;

	struct status_entry *entry = micom_read_entry(off, data);
	if (!entry)
		return 0;

	const micom_reply_result result = micom_reply(entry, &keeloq_query);

	if (result == MICOM_REPLY_SKIPPED) {
		/* Another reader owns the capture: show zeros and leave its record alone. */
		page[0] = char(lockcode_buf[0]);
		memset(page + 1, 0, IRCON_LOCKCODE_SIZE - 1);
		return IRCON_LOCKCODE_SIZE;
	}

	if (result == MICOM_REPLY_INTERRUPTED || lockcode_pos < IRCON_LOCKCODE_SIZE)
		memset(lockcode_buf + 1, 0, IRCON_LOCKCODE_SIZE - 1);

	memcpy(page, lockcode_buf, IRCON_LOCKCODE_SIZE);
	return IRCON_LOCKCODE_SIZE;
}
