// The POSIX host's named devices (the terminal's keyboard and screen, the
// serial ports and the printers), its clock and its console output.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "host/posix/host.h"
#include "host/posix/linux.h"
#include "host/posix/system_calls.h"
#include "host/posix/terminal.h"

namespace tolmar::host::posix {
namespace {

/// Where a named device is on the host, and how it is opened.
struct PortDevice {
  const char* path;
  int flags;  ///< the access it is opened with
};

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

/// Sets a serial port to raw transfer and to what the option text asks; a
/// part left out keeps the port's own setting.
void apply_serial_settings(termios& port, const SerialSettings& settings) {
  cfmakeraw(&port);
  port.c_cflag |= CLOCAL | CREAD;
  if (settings.speed) {
    cfsetispeed(&port, speed_constant(*settings.speed));
    cfsetospeed(&port, speed_constant(*settings.speed));
  }
  if (settings.parity) {
    port.c_cflag &= ~static_cast<tcflag_t>(PARENB | PARODD | on_linux::kStickParity);
    switch (*settings.parity) {
      case 'E': port.c_cflag |= PARENB; break;
      case 'O': port.c_cflag |= PARENB | PARODD; break;
      case 'M': port.c_cflag |= PARENB | PARODD | on_linux::kStickParity; break;
      case 'S': port.c_cflag |= PARENB | on_linux::kStickParity; break;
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

/// Where the device named `port` is, and how it is opened.
PortDevice port_device(Port port) {
  switch (port) {
    case Port::Keyboard: return {"/dev/tty", O_RDONLY};
    case Port::Screen: return {"/dev/tty", O_WRONLY};
    case Port::Com1: return {on_linux::kSerialPorts[0], O_RDWR};
    case Port::Com2: return {on_linux::kSerialPorts[1], O_RDWR};
    case Port::Lpt1: return {on_linux::kPrinters[0], O_WRONLY};
    case Port::Lpt2: return {on_linux::kPrinters[1], O_WRONLY};
    case Port::Lpt3: return {on_linux::kPrinters[2], O_WRONLY};
  }
  return {"/dev/tty", O_WRONLY};
}

}  // namespace

Answer<Handle> PosixHost::open_port(Port port, const SerialSettings& settings) {
  const PortDevice device = port_device(port);
  const int fd = repeating([&] { return system_calls().open(device.path, device.flags | O_CLOEXEC | O_NOCTTY, 0); });
  // A device that cannot be had, or not set as it must be, is unavailable,
  // whatever the reason.
  const auto unavailable = [&] {
    if (fd >= 0) system_calls().close(fd);
    return Answer<Handle>{-1, device_failed(DeviceError::UnknownUnit, false)};
  };
  if (fd < 0) return unavailable();
  const bool serial = port == Port::Com1 || port == Port::Com2;
  termios terminal{};
  if ((port == Port::Keyboard || serial) && system_calls().tcgetattr(fd, &terminal) != 0) return unavailable();
  if (port == Port::Keyboard) {
    const std::optional<int> slot = enter_raw_input(fd, terminal);
    return slot ? keep(std::make_unique<Keyboard>(fd, *slot)) : unavailable();
  }
  if (port == Port::Screen) return keep(std::make_unique<Screen>(fd));
  if (serial) {
    apply_serial_settings(terminal, settings);
    if (system_calls().tcsetattr(fd, TCSANOW, &terminal) != 0) return unavailable();
  }
  return keep(std::make_unique<CharacterDevice>(fd));
}

bool PosixHost::byte_waiting(Handle handle) {
  const PosixHandle* open = handle_of(handle);
  if (open == nullptr) return false;
  pollfd waiting{open->fd(), POLLIN, 0};
  return repeating([&] { return system_calls().poll(&waiting, 1, 0); }) == 1 && (waiting.revents & POLLIN) != 0;
}

Moment PosixHost::now() {
  timespec now{};
  std::tm local{};
  // A clock that cannot be read gives the first moment MS-DOS knows, as a
  // machine without a clock does: the record still goes down whole.
  if (system_calls().clock_gettime(CLOCK_REALTIME, &now) != 0 || ::localtime_r(&now.tv_sec, &local) == nullptr) {
    return Moment{Date{1980, 1, 1}, Time{}};
  }
  return Moment{
      Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday},
      Time{local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), static_cast<int>(now.tv_nsec / 10'000'000)}};
}

void PosixHost::console_output(std::string_view bytes) {
  // A closed or full output takes what it can; the run goes on as it would.
  while (!bytes.empty()) {
    const ssize_t put = system_calls().write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

std::optional<std::uint8_t> PosixHost::flush_and_read_key() { return flush_and_read_key_from_standard_input(); }

void PosixHost::error_output(std::string_view bytes) {
  // One request, whatever it takes: a line for people, not for the run.
  if (!error_output_open_ || bytes.empty()) return;
  const int saved = errno;
  ssize_t put = -1;
  do {
    put = system_calls().write(STDERR_FILENO, bytes.data(), bytes.size());
  } while (put < 0 && errno == EINTR);
  errno = saved;
}

std::string PosixHost::reason_text(int host_reason) {
  return host_reason == kTiedEntries ? last_tie_ : std::strerror(host_reason);
}

}  // namespace tolmar::host::posix
