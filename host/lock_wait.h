#pragma once
// How long a run waits for its turn on a shared log, on every host.

#include <cstdint>

namespace tolmar::host {

/// The wait for a lock in milliseconds that the setting TOLMAR_LOCK_WAIT
/// asks for, in whole seconds: 0 is one try; no setting, or anything but
/// digits, is the default of 30 seconds.
std::uint64_t lock_wait_ms(const char* setting);

}  // namespace tolmar::host
