/*
 * Boots the host kernel, loads the micom module and plugs a port for it to bind, undoing these
 * steps in reverse when the Rig goes.
 */
#include "rig.h"

#include <cstring>

#include "host/kernel.h"
#include "host/modules.h"

namespace bench
{

std::unique_ptr<Rig> Rig::start(std::string *error)
{
	host::boot();
	if (const int r = host::modules::insmod("micom")) {
		*error = std::string("insmod micom: ") + std::strerror(-r) + " (module directory " +
		         host::modules::module_dir() + ")";
		// No Rig exists yet to do this in its destructor; the later failure leaves it to rig.
		host::shutdown();
		return nullptr;
	}
	std::unique_ptr<Rig> rig(new Rig);
	constexpr std::uint32_t micom_port = host::ircon_port_type;
	rig->port_ = std::make_unique<host::SerioPort>(micom_port, "serio0", "skelvane/serio0",
	                                               [](std::uint8_t) { return 0; });
	rig->port_->plug();
	if (!rig->port_->bound()) {
		*error = "the micom module did not bind its port";
		return nullptr;
	}
	return rig;
}

Rig::~Rig()
{
	// Left to member destruction, the port would outlive the kernel's shutdown.
	port_.reset();
	host::shutdown();
}

} // namespace bench
