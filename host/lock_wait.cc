#include "host/lock_wait.h"

#include <algorithm>

namespace tolmar::host {

std::uint64_t lock_wait_ms(const char* setting) {
  constexpr std::uint64_t kDefault = 30'000;
  if (setting == nullptr || *setting == '\0') return kDefault;
  std::uint64_t seconds = 0;
  for (const char* digit = setting; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9') return kDefault;
    // A wait too long to count is as good as one that never ends.
    seconds = std::min<std::uint64_t>(seconds * 10 + static_cast<std::uint64_t>(*digit - '0'), 1'000'000'000);
  }
  return seconds * 1000;
}

}  // namespace tolmar::host
