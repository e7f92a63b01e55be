/*
 * Turns the shell's options into a running board::Rig and wraps it as a shell target, whose line
 * failures and refused writes come from the rig's tty when it has one.
 */
#include "board_target.h"

#include "wire/keys.h"

namespace shell
{

// The remote's events are gathered from the start; the trace names the keys
// as the module's key map has them now.
BoardTarget::BoardTarget(std::unique_ptr<board::Rig> rig) : rig_(std::move(rig))
{
	events_.poll();
	rig_->monitor().key_codes([](std::uint8_t byte) -> std::optional<int> {
		// The upper bound is exclusive: remote_first_key itself gives index 0 below, and the last
		// index is remote_key_count - 1.
		if (byte < board::remote_first_key ||
		    byte >= board::remote_first_key + board::remote_key_count)
			return std::nullopt;
		// Fetched on each call, not kept, so a missing device just leaves the byte without a code.
		const auto device = remote_input_device();
		int code = 0;
		if (!device || host::input::get_keycode(*device, byte - board::remote_first_key, &code) < 0)
			return std::nullopt;
		return code;
	});
}

std::unique_ptr<BoardTarget> BoardTarget::start(const BoardOptions &options, std::string *error,
                                                bool *device_failed)
{
	board::RigOptions rig;
	rig.board.baud = options.baud;
	rig.real_time = options.real_time;
	rig.serial = options.serial;
	rig.installed_module_dir = MICOM_INSTALL_MODULE_DIR;
	board::Rig::Failure failure;
	auto started = board::Rig::start(rig, error, &failure);
	if (device_failed)
		*device_failed = failure == board::Rig::Failure::device;
	if (!started)
		return nullptr;
	// The constructor is private, so std::make_unique could not call it.
	return std::unique_ptr<BoardTarget>(new BoardTarget(std::move(started)));
}

std::string BoardTarget::line_failure() const
{
	return rig_->tty() ? rig_->tty()->tty().failure() : std::string();
}

unsigned long BoardTarget::refused_writes() const
{
	return rig_->tty() ? rig_->tty()->tty().refused_writes() : 0;
}

} // namespace shell
