#pragma once
// The screen as a host reaches it, on every host: a terminal or a console,
// which takes a CR as a move to the start of the line alone.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "host/host.h"

namespace tolmar::host {

/// `CharacterDevice` is the host's class of devices, whose `write` puts
/// the bytes out as they are.
template <class CharacterDevice>
class ScreenDevice final : public CharacterDevice {
 public:
  using CharacterDevice::CharacterDevice;

  /// A CR goes out as CR LF; the count is of the bytes given.
  Answer<std::size_t> write(std::span<const std::uint8_t> bytes) override {
    std::string translated;
    for (const std::uint8_t byte : bytes) {
      translated += static_cast<char>(byte);
      if (byte == '\r') translated += '\n';
    }
    const Answer<std::size_t> wrote =
        CharacterDevice::write(std::span(reinterpret_cast<const std::uint8_t*>(translated.data()), translated.size()));
    // How many of the bytes given went: those before the first that did not,
    // a CR counting once its LF went too.
    std::size_t given = 0;
    std::size_t shown = 0;
    for (const std::uint8_t byte : bytes) {
      shown += byte == '\r' ? 2 : 1;
      if (shown > wrote.value) break;
      ++given;
    }
    return {given, wrote.status};
  }
};

}  // namespace tolmar::host
