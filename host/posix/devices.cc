#include "host/posix/devices.h"

#include <fcntl.h>

namespace tolmar::host {
namespace {

speed_t speed_constant(unsigned speed) {
  switch (speed) {
    case 75: return B75;
    case 110: return B110;
    case 150: return B150;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B9600;
  }
}

}  // namespace

void apply_serial_settings(termios& port, const SerialSettings& settings) {
  cfmakeraw(&port);
  port.c_cflag |= CLOCAL | CREAD;
  if (settings.speed) {
    cfsetispeed(&port, speed_constant(*settings.speed));
    cfsetospeed(&port, speed_constant(*settings.speed));
  }
  if (settings.parity) {
    port.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | CMSPAR);
    switch (*settings.parity) {
      case 'E': port.c_cflag |= PARENB; break;
      case 'O': port.c_cflag |= PARENB | PARODD; break;
      case 'M': port.c_cflag |= PARENB | PARODD | CMSPAR; break;
      case 'S': port.c_cflag |= PARENB | CMSPAR; break;
      default: break;
    }
  }
  if (settings.data_bits) {
    port.c_cflag &= ~static_cast<tcflag_t>(CSIZE);
    port.c_cflag |= *settings.data_bits == 5   ? CS5
                    : *settings.data_bits == 6 ? CS6
                    : *settings.data_bits == 7 ? CS7
                                               : CS8;
  }
  if (settings.stop_bits) {
    if (*settings.stop_bits == 2) {
      port.c_cflag |= CSTOPB;
    } else {
      port.c_cflag &= ~static_cast<tcflag_t>(CSTOPB);
    }
  }
}

PortDevice port_device(Port port) {
  switch (port) {
    case Port::Keyboard: return {"/dev/tty", O_RDONLY};
    case Port::Screen: return {"/dev/tty", O_WRONLY};
    case Port::Com1: return {"/dev/ttyS0", O_RDWR};
    case Port::Com2: return {"/dev/ttyS1", O_RDWR};
    case Port::Lpt1: return {"/dev/lp0", O_WRONLY};
    case Port::Lpt2: return {"/dev/lp1", O_WRONLY};
    case Port::Lpt3: return {"/dev/lp2", O_WRONLY};
  }
  return {"/dev/tty", O_WRONLY};
}


}  // namespace tolmar::host
