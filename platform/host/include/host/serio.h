// A serial-input port as the code that owns a line sees it (a line
// discipline such as serport): it registers the port with its type word,
// passes received bytes into the serio core, and takes the bytes that the
// bound driver writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "serio_ircon.h"

// The kernel's records, opaque here.
struct serio;
struct pt_regs;

namespace host
{

constexpr std::uint32_t serio_type(std::uint8_t cls, std::uint8_t id, std::uint8_t extra, std::uint8_t proto)
{
	return std::uint32_t(cls) << 24 | std::uint32_t(extra) << 16 | std::uint32_t(id) << 8 | proto;
}

constexpr std::uint8_t SERIO_CLASS_RS232 = 0x02;

// The slave's serial line, the port that the micom module binds.
constexpr std::uint32_t ircon_port_type =
        serio_type(SERIO_IRCON_TYPE, SERIO_IRCON_ID, SERIO_IRCON_EXTRA, SERIO_IRCON_PROTO);

// Error flags of a received byte, as the serio core passes them on.
constexpr unsigned SERIO_FLAG_TIMEOUT = 1, SERIO_FLAG_PARITY = 2, SERIO_FLAG_FRAME = 4;

class SerioPort
{
public:
	// The write operation; it runs in the context of the driver that writes
	// (process context). Returns 0 when the byte was taken.
	using WriteFn = std::function<int(std::uint8_t)>;

	// A port with a write operation when `write` is set, without one otherwise.
	SerioPort(std::uint32_t type, std::string name, std::string phys, WriteFn write = {});
	~SerioPort(); // unplugs
	SerioPort(const SerioPort &) = delete;
	SerioPort &operator=(const SerioPort &) = delete;

	// serio_register_port / serio_unregister_port: the serio core offers the
	// port to every driver, and disconnects it when it goes.
	void plug();
	void unplug();
	bool plugged() const;

	// Gives the port a write operation, or takes it away (empty function).
	void set_write(WriteFn write);

	// Delivers one received byte through the serio core to the bound driver's
	// interrupt, in interrupt context, now. Bytes of an unbound port are lost.
	void receive(std::uint8_t byte, unsigned flags = 0);

	// Asks the serio core to reconnect the port (the driver's reconnect).
	void reconnect();

	bool bound() const;
	std::string driver_name() const; // empty when unbound

	// For benchmarks of a driver's receive path alone: the bound driver's
	// interrupt operation and the port record it takes, so that bytes can be
	// handed to it without the serio core's work around the call. Call it
	// only where receive() would: holding the CPU, in interrupt context (in
	// an action of host::at or host::post). Both null when unbound.
	struct BenchInterrupt {
		int (*interrupt)(struct ::serio *, unsigned char, unsigned int, struct ::pt_regs *) = nullptr;
		struct ::serio *port = nullptr;
	};
	BenchInterrupt bench_interrupt() const;
	std::string phys() const;
	std::uint32_t type() const;

	struct Impl;

private:
	std::unique_ptr<Impl> impl_;
};

} // namespace host
