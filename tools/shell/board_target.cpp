#include "board_target.h"

#include "host/kernel.h"
#include "host/modules.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace shell
{

namespace
{

constexpr const char *module_name = "micom";

// An installed tool finds the module beside its own directory
// (/usr/bin/micom-sim, /usr/lib/micom/modules/micom.so); one in the build
// tree takes the build's module directory. MICOM_MODULE_DIR wins over both.
void find_module_dir()
{
	const char *env = std::getenv("MICOM_MODULE_DIR");
	if (env && *env)
		return;
	std::error_code ec;
	const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
	if (ec)
		return;
	const auto dir = exe.parent_path().parent_path() / MICOM_INSTALL_MODULE_DIR;
	if (std::filesystem::exists(dir / (std::string(module_name) + ".so"), ec))
		host::modules::set_module_dir(dir.string());
}

bool load(std::string *error)
{
	const int r = host::modules::insmod(module_name);
	if (r == 0)
		return true;
	*error = std::string("insmod ") + module_name + ": " + std::strerror(-r) + " (module directory " +
	         host::modules::module_dir() + ")";
	return false;
}

} // namespace

std::unique_ptr<BoardTarget> BoardTarget::start(const BoardOptions &options, std::string *error,
                                                bool *device_failed)
{
	std::unique_ptr<BoardTarget> target(new BoardTarget);
	target->real_time_ = options.real_time || !options.serial.empty();
	host::boot({ .real_time = target->real_time_ });
	find_module_dir();
	const bool ok = options.serial.empty() ? target->start_model(options, error)
	                                       : target->start_serial(options, error);
	if (device_failed)
		*device_failed = !ok;
	if (!ok)
		return nullptr;
	if (!load(error))
		return nullptr;
	target->port_->plug();
	return target;
}

bool BoardTarget::start_model(const BoardOptions &options, std::string *)
{
	board_ = std::make_unique<board::Board>(options.baud);
	port_ = &board_->port();
	gpio_ = &board_->gpio();
	return true;
}

// The module's bytes go to the device (a query frame in one write); the
// device's bytes come in through the serio core's interrupt path, one at a time.
bool BoardTarget::start_serial(const BoardOptions &options, std::string *error)
{
	auto tty = board::Tty::open(options.serial, options.baud, error);
	if (!tty)
		return false;
	own_gpio_ = std::make_unique<board::GpioBlock>();
	gpio_ = own_gpio_.get();
	tty_port_ = std::make_unique<board::TtyPort>(
	        std::move(tty), board::micom_port_type, board::micom_port_name, board::micom_port_phys,
	        [this](bool to_device, std::uint8_t b) {
		        monitor_.observe(to_device ? board::Direction::to_slave : board::Direction::to_module,
		                         b);
	        });
	port_ = &tty_port_->port();
	return true;
}

BoardTarget::~BoardTarget()
{
	if (tty_port_)
		tty_port_->stop();
	board_.reset();
	tty_port_.reset();
	own_gpio_.reset();
	host::shutdown();
}

std::string BoardTarget::line_failure() const
{
	return tty_port_ ? tty_port_->tty().failure() : std::string();
}

unsigned long BoardTarget::refused_writes() const
{
	return tty_port_ ? tty_port_->tty().refused_writes() : 0;
}

void BoardTarget::settle()
{
	if (board_)
		board_->settle();
	else
		host::run_pending();
}

} // namespace shell
