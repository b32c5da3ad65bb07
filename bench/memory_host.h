/*
 * Answers the field reader from one block of memory, so that a benchmark times the scan and no
 * system call. The constructor copies the file's bytes into the block once; after that, opening
 * rewinds a single position, and reading or lending moves it forward until nothing is left. That
 * position belongs to the object and not to a handle, so two files open at once would disturb each
 * other. Calls that would change the file store nothing, which keeps every pass over it the same.
 */
#pragma once
// A file service that holds one file in memory and does nothing else: the
// field reader measured without the system's own costs.

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "host/host.h"
#include "host/platform.h"

namespace tolmar::bench {

// One object fills all three roles, so the field reader benchmark passes the same host three times
// to TextFiles.
class MemoryHost final : public host::FileService, public host::Signals, public host::Console {
 public:
  /// Lends the file in pieces of `lend_size` bytes, as a read-ahead would;
  /// 0: it cannot be lent. The file lies at the start of a page, as the
  /// program's read-ahead holds it: how bytes lie against the processor's
  /// cache lines changes the count's speed.
  explicit MemoryHost(const std::string& bytes, std::size_t lend_size = 256 * 1024)
      : bytes_(static_cast<std::uint8_t*>(
            host::allocate_aligned(kPage, (bytes.size() + host::kLendPadding + kPage - 1) / kPage * kPage))),
        size_(bytes.size()),
        lend_size_(lend_size) {
    // The block is rounded up to whole pages: 5,000 bytes with the padding counted in take 8,192.
    std::memcpy(bytes_.get(), bytes.data(), size_);
    // Without this, a reader that looks past the end of the last loan would meet bytes never set.
    std::memset(bytes_.get() + size_, 0, host::kLendPadding);
  }

  host::MemoryAnswer allocate_port_buffers() override { return host::MemoryAnswer::Granted; }
  char current_drive() override { return 'C'; }
  std::optional<std::string> current_directory(char) override { return std::string(); }
  host::Answer<host::Handle> open(const host::ShapedPath&, host::Access) override {
    // The benchmark opens the file anew in each iteration; without the rewind, every count after
    // the first would start at the end.
    position_ = 0;
    return {kHandle, {}};
  }
  host::Answer<host::Handle> create(const host::ShapedPath&) override { return {kHandle, {}}; }
  host::Status close(host::Handle) override { return {}; }
  host::Answer<std::size_t> read(host::Handle, std::span<std::uint8_t> into) override {
    // At the end of the file this is 0, and nothing is copied.
    const std::size_t count = std::min(into.size(), size() - position_);
    std::memcpy(into.data(), bytes_.get() + position_, count);
    position_ += count;
    return {count, {}};
  }
  bool can_lend(host::Handle) override { return lend_size_ != 0; }
  // Lends the block itself, not a copy, so the span is good only while this host lives, and a
  // change made through it stays for later passes. With the default piece and a large enough
  // at_most, 600,000 bytes go out as 262,144, 262,144 and 75,712, then an empty span.
  host::Answer<std::span<std::uint8_t>> lend(host::Handle, std::size_t at_most) override {
    const std::size_t count = std::min({at_most, lend_size_, size() - position_});
    const std::span<std::uint8_t> lent(bytes_.get() + position_, count);
    position_ += count;
    return {lent, {}};
  }
  host::Answer<std::size_t> write(host::Handle, std::span<const std::uint8_t> bytes) override {
    return {bytes.size(), {}};
  }
  host::Status cut(host::Handle) override { return {}; }
  host::Answer<host::Appended> append(host::Handle, std::span<const std::uint8_t> bytes) override {
    return {{size_, bytes.size()}, {}};
  }
  host::Answer<std::uint64_t> seek(host::Handle, std::int64_t offset, host::Origin) override {
    // The origin is not looked at: the offset counts from the start and must lie within 0 to
    // size(), since read and lend subtract the position from the size without a sign.
    position_ = static_cast<std::size_t>(offset);
    return {position_, {}};
  }
  host::Answer<host::DeviceInfo> device_info(host::Handle) override { return {{}, {}}; }
  host::Status set_raw(host::Handle) override { return {}; }
  host::Status sync(host::Handle) override { return {}; }
  host::Status sync_directory(host::Handle) override { return {}; }
  host::Status remove_created(host::Handle) override { return {}; }
  host::Status lock(host::Handle) override { return {}; }
  host::Answer<host::Handle> reopen(host::Handle) override { return {-1, host::refused(host::DosError::AccessDenied)}; }
  host::Answer<host::FileIdentity> identify(host::Handle) override { return {{0, 1, true}, {}}; }
  host::Status set_note(host::Handle, std::string_view) override { return {}; }
  host::Answer<std::optional<std::string>> read_note(host::Handle) override { return {}; }
  host::Status remove_note(host::Handle) override { return {}; }
  host::Status sync_note(host::Handle) override { return {}; }
  void release_locks() override {}
  bool lock_time_left() override { return true; }
  void hold_signals() override {}
  bool signal_held() override { return false; }
  void let_signals_in() override {}
  host::Answer<host::Handle> open_port(host::Port, const host::SerialSettings&) override { return {-1, {}}; }
  bool byte_waiting(host::Handle) override { return false; }
  void console_output(std::string_view) override {}
  std::optional<std::uint8_t> flush_and_read_key() override { return std::nullopt; }

 private:
  static constexpr host::Handle kHandle = 3;
  static constexpr std::size_t kPage = 4096;
  // The block comes from allocate_aligned, so it must go back through free_aligned and not the
  // default delete[].
  struct Free {
    void operator()(std::uint8_t* bytes) const { host::free_aligned(bytes); }
  };
  std::size_t size() const { return size_; }
  std::unique_ptr<std::uint8_t[], Free> bytes_;  ///< the file, and the padding of a loan
  std::size_t size_;
  std::size_t lend_size_;
  std::size_t position_ = 0;
};

}  // namespace tolmar::bench
