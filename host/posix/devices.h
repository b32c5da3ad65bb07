#pragma once
// The devices that the program names itself, as the POSIX host reaches
// them, and the settings of its serial ports.

#include <termios.h>

#include "host/host.h"

namespace tolmar::host {

/// Where a named device is on the host, and how it is opened.
struct PortDevice {
  const char* path;
  int flags;  ///< the access it is opened with
};

PortDevice port_device(Port port);

/// Sets a serial port to raw transfer and to what the option text asks; a
/// part left out keeps the port's own setting.
void apply_serial_settings(termios& port, const SerialSettings& settings);

}  // namespace tolmar::host
