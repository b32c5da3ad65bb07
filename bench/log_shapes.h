#pragma once
// The logs the benchmarks run on, made in memory.

#include <cstddef>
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

/// Usual records with a run of NUL bytes after each, 0 to 103 of them: about
/// half the log is NUL bytes. A NUL begins the next field and is dropped, so
/// the count is the records'.
inline std::string nul_heavy_log(long records) {
  const std::string plain = usual_log(records, "ALPHA BETA");
  std::string log;
  log.reserve(plain.size() * 2);
  std::size_t from = 0;
  for (long number = 0; number < records; ++number) {
    const std::size_t end = plain.find('\n', from) + 1;
    log.append(plain, from, end - from);
    log.append(static_cast<std::size_t>(number * 7919 % 104), '\0');
    from = end;
  }
  return log;
}

/// Fields of 32,760 to 32,767 bytes, the longest a field may be, after 0 to
/// 6 blanks that are not part of them, each on a line of its own: about
/// `bytes` bytes in all.
inline std::string long_field_log(std::size_t bytes) {
  std::string log;
  log.reserve(bytes + 40'000);
  for (std::size_t line = 0; log.size() < bytes; ++line) {
    log.append(line % 7, ' ');
    log.append(32'767 - line % 8, static_cast<char>('A' + line % 26));
    log += "\r\n";
  }
  return log;
}

}  // namespace tolmar::bench
