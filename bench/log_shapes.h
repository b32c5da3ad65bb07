#pragma once
// The logs the benchmarks run on, made in memory.

#include <string>

namespace tolmar::bench {

/// `records` records as the program writes them, with `field` as the source
/// field of each.
inline std::string usual_log(long records, const std::string& field) {
  std::string log;
  log.reserve(static_cast<std::size_t>(records) * (field.size() + 42));
  for (long number = 1; number <= records; ++number) {
    std::string item(1, ' ');
    item += std::to_string(number);
    item += ' ';
    item.append(14 - item.size() % 14, ' ');
    log += item;
    log += field;
    log.append(14 - field.size() % 14, ' ');
    log += "12-22-2026    16:52:21\r\n";
  }
  return log;
}

}  // namespace tolmar::bench
