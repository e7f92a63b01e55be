#include "sim/rig.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/kernel.h"
#include "host/modules.h"

namespace board
{

namespace
{

constexpr const char *module_name = "micom";

// An installed program finds the module beside its own directory
// (/usr/bin/micom-sim, /usr/lib/micom/modules/micom.so); one in the build
// tree takes the build's module directory. MICOM_MODULE_DIR wins over both.
void find_module_dir(const std::string &installed)
{
	const char *env = std::getenv("MICOM_MODULE_DIR");
	if (installed.empty() || (env && *env))
		return;
	std::error_code ec;
	const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
	if (ec)
		return;
	const auto dir = exe.parent_path().parent_path() / installed;
	if (std::filesystem::exists(dir / (std::string(module_name) + ".so"), ec))
		host::modules::set_module_dir(dir.string());
}

} // namespace

std::unique_ptr<Rig> Rig::start(const RigOptions &options, std::string *error, Failure *failure)
{
	Failure failed = Failure::none;
	std::unique_ptr<Rig> rig(new Rig);
	rig->real_time_ = options.real_time || !options.serial.empty();
	host::boot({ .real_time = rig->real_time_ });
	find_module_dir(options.installed_module_dir);
	if (options.serial.empty()) {
		rig->board_ = std::make_unique<Board>(options.board);
		rig->port_ = &rig->board_->port();
	} else if (!rig->open_device(options, error)) {
		failed = Failure::device;
	}
	if (failed == Failure::none) {
		if (const int r = host::modules::insmod(module_name)) {
			*error = std::string("insmod ") + module_name + ": " + std::strerror(-r) +
			         " (module directory " + host::modules::module_dir() + ")";
			failed = Failure::module;
		}
	}
	if (failed == Failure::none && options.plug) {
		rig->port_->plug();
		if (!rig->port_->bound()) {
			*error = std::string("the ") + module_name + " module did not bind its port";
			failed = Failure::bind;
		}
	}
	if (failure)
		*failure = failed;
	if (failed != Failure::none)
		return nullptr;
	return rig;
}

// The module's bytes go to the device (a query frame in one write); the
// device's bytes come in through the serio core's interrupt path, one at a time.
bool Rig::open_device(const RigOptions &options, std::string *error)
{
	auto tty = Tty::open(options.serial, options.board.baud, error);
	if (!tty)
		return false;
	own_gpio_ = std::make_unique<GpioBlock>();
	tty_port_ = std::make_unique<TtyPort>(
	        std::move(tty), options.board.port_type, options.board.port_name.c_str(),
	        options.board.port_phys.c_str(), [this](bool to_device, std::uint8_t b) {
		        monitor_.observe(to_device ? Direction::to_slave : Direction::to_module, b);
	        });
	port_ = &tty_port_->port();
	return true;
}

Rig::~Rig()
{
	if (tty_port_)
		tty_port_->stop();
	board_.reset();
	tty_port_.reset();
	own_gpio_.reset();
	host::shutdown();
}

void Rig::settle(const Agenda::GiveUp &give_up)
{
	if (board_)
		board_->settle(give_up);
	else
		host::run_pending();
}

bool Rig::rebind()
{
	port_->unplug();
	port_->plug();
	return port_->bound();
}

} // namespace board
