// A reference model of the driver as the slave and user space see it,
// written from the protocol's rules: the frames that a byte stream holds and
// what each does, the lock code capture, the status values, the key events
// that reach user space, the texts of the files and the frames that reads
// and writes send. It knows nothing of how the module is written.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "wire/frame.h"

namespace rel
{

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t tick = 10'000'000; // virtual nanoseconds of one tick at HZ 100

// The six bytes of a frame.
Bytes frame(std::uint8_t code, std::uint8_t p1, std::uint8_t p2);
// The same, after what `*bytes` holds.
void append_frame(Bytes *bytes, std::uint8_t code, std::uint8_t p1, std::uint8_t p2);
std::string hex(const Bytes &bytes);
std::string printable(const std::string &text);

enum class File { charger, usbhost, power, lbo, keeloq, beep, restart, productname };
constexpr int file_count = 8;
const char *path_of(File file);
const char *name_of(File file);

// What a reply wait waits for, and how it ended.
enum class Ending { ended, interrupted, skipped };

struct KeyEvent {
	int code = 0, value = 0;
	bool operator==(const KeyEvent &) const = default;
};

// The board's I/O registers that the USB host file uses, as the board has
// them: plain words, except the output register, whose upper half is a
// write mask for its lower half and reads as zero. The eight words of the
// block at `set` and the pin function word; elsewhere nothing answers.
struct Registers {
	static constexpr std::uint32_t output = 0xB1700008, set = 0xB1700000, clear = 0xB1700010,
	                               func = 0xB1700014, pinfunc = 0xB190002C;
	static constexpr std::size_t words = 9;
	std::array<std::uint32_t, words> word = board_words();
	static std::array<std::uint32_t, words> board_words();
	std::uint32_t read(std::uint32_t address) const;
	void write(std::uint32_t address, std::uint32_t value);
};

struct Access {
	bool write = false;
	std::uint32_t address = 0, value = 0;
	bool operator==(const Access &) const = default;
};

// The outcome of one write call.
struct WriteResult {
	long returned = 0;
	Bytes wire;                   // the frame sent, if any
	std::vector<Access> accesses; // register accesses, in order
};

class Model
{
public:
	Model();

	// ----- the slave's side -----
	// One byte from the line, as the receive interrupt takes it. Returns
	// whether the queue of readers was woken.
	bool receive(std::uint8_t byte);
	bool receive(const Bytes &bytes);

	// ----- binding and the input device -----
	// A new bind of the port: the window, the reply states, the power state
	// and source and the key map start afresh; values and captures stay.
	void bind();
	// EVIOCSKEYCODE on the input device, with the input core's rules: 0 or -EINVAL.
	int set_keycode(unsigned index, int code);
	// Key events that reached user space since the last call.
	std::vector<KeyEvent> take_events();
	// Register accesses since the last call (reads and writes of the USB host file).
	std::vector<Access> take_accesses();
	// The same, seen in place, and let go of.
	const std::vector<KeyEvent> &events() const
	{
		return events_;
	}
	const std::vector<Access> &accesses() const
	{
		return accesses_;
	}
	void clear_events()
	{
		events_.clear();
	}
	void clear_accesses()
	{
		accesses_.clear();
	}
	// A new model again, in the storage of this one.
	void reset();

	// ----- readers, step by step -----
	// The reply wait of a reader: the query it sends (empty: it sends none
	// and does not wait), its timeout in ticks, and its end condition.
	Bytes query_of(File file) const;
	const Bytes &query(File file) const; // the same, in place
	// The query frame of a reader that waits, whether or not it would ask now.
	Bytes query_frame(File file) const;
	unsigned timeout_of(File file) const;
	// The preparation and the waiting state, set before the query goes out.
	void begin_wait(File file);
	bool wait_done(File file) const;
	void expire(File file);
	// The text that the read shows once its wait ended as `how` (for a
	// reader that does not wait, any).
	std::string finish_read(File file, Ending how);
	void finish_read(File file, Ending how, std::string *text);
	// The text of a file that shows without a query.
	std::string text_of(File file);
	void text_of(File file, std::string *text);

	// ----- writers -----
	// A write of `count` bytes of which `available` (at most data.size())
	// can be copied from user memory.
	WriteResult write(File file, const Bytes &data, unsigned long count, std::size_t available);
	void write(File file, const Bytes &data, unsigned long count, std::size_t available, WriteResult *r);

	// ----- checks -----
	// A violated rule of the model itself (a capture past the record, a
	// power state outside 0 to 2); empty when none.
	const std::string &broken() const
	{
		return broken_;
	}

	// The state, for tests that look at the model.
	int power_state() const
	{
		return power_state_;
	}
	int power_source() const
	{
		return power_source_;
	}
	int value_of(std::uint8_t code) const;
	const std::array<std::uint8_t, 10> &record() const
	{
		return record_;
	}
	bool capturing() const
	{
		return capturing_;
	}
	const std::string &productname() const
	{
		return productname_;
	}

	Registers registers;

private:
	enum Reply { idle, waiting, answered, expired };
	// The status values of the seven codes that keep one.
	struct Entry {
		std::uint8_t code = 0;
		int value = -1;
		Reply state = idle;
	};
	using Received = std::span<const std::uint8_t>;

	void frame_found(std::uint8_t code, std::uint8_t p1, std::uint8_t p2);
	void report_key(std::uint8_t key);
	void put_status(std::uint8_t code, int value);
	void key_event(int code, int value);
	std::uint8_t code_of(File file) const;
	const Entry *find(std::uint8_t code) const;
	Entry &entry(std::uint8_t code);
	void charger_text(Ending how, std::string *text);
	void power_text(std::string *text);
	void keeloq_text(Ending how, std::string *text);

	void write_power(Received received, unsigned long count, WriteResult *r);
	void write_beep(Received copied, unsigned long count, WriteResult *r);
	void write_restart(Received copied, unsigned long count, WriteResult *r);
	void write_usbhost(Received received, unsigned long count, WriteResult *r);

	// The receive window: the last bytes, at most a frame's six.
	board::Framer framer_;
	bool capturing_ = false;
	unsigned pos_ = 0;
	std::array<std::uint8_t, 10> record_ {};
	int power_state_ = 0;
	int power_source_ = 0;
	std::array<Entry, 7> entries_;
	int old_status_ = -1;
	bool woken_ = false;
	std::array<std::uint8_t, 20> keymap_ {};
	std::bitset<512> keybit_, pressed_;
	std::vector<KeyEvent> events_;
	std::vector<Access> accesses_;
	std::string productname_;
	std::string broken_;
};

// What the slave does while one reader reads, relative to the start of the
// read: bytes sent from inside the write of the query's last byte, bytes
// sent at later moments (odd quarters of a tick), and a signal to the reader
// (odd halves of a tick). Each is set up before the read starts, so at the
// same moment as the reader's timer each comes first.
struct Timeline {
	Bytes at_once;
	std::vector<std::pair<std::uint64_t, Bytes>> later; // (nanoseconds after the start, bytes), in order
	std::int64_t signal = -1;                           // nanoseconds after the start; -1: none
};

struct ReadPrediction {
	std::string text;
	Bytes wire;             // the query sent, if any
	std::uint64_t ends = 0; // nanoseconds after the start at which the read returns
};

// One read of a file, started `phase` nanoseconds after a tick, while the
// slave acts as `timeline` says; the model takes in every byte of the
// timeline, during the read or right after it.
ReadPrediction predict_read(Model &model, File file, const Timeline &timeline, std::uint64_t phase);
void predict_read(Model &model, File file, const Timeline &timeline, std::uint64_t phase, ReadPrediction *p);

} // namespace rel
