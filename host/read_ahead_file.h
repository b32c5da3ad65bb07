#pragma once
// A regular file read through a read-ahead (read_ahead.h), on every host: a
// read copies the bytes out of it, a loan hands them out in place.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "host/host.h"
#include "host/read_ahead.h"

namespace tolmar::host {

/// `Handle` is the host's base class of handles. Its own `read` is the one
/// read call of the system, which fills the read-ahead; its `step_back(n)`
/// moves the file position back by `n` bytes, those read ahead and never
/// taken.
template <class Handle>
class ReadAheadFile : public Handle {
 public:
  using Handle::Handle;

  Answer<std::size_t> read(std::span<std::uint8_t> into) override {
    if (ahead_.held() == 0) {
      const std::span<std::uint8_t> room = ahead_.room(into.size());
      if (room.empty()) return Handle::read(into);  // no memory for a read-ahead
      if (const Status status = refill(room); !status.ok()) return {0, status};
    }
    const std::span<std::uint8_t> taken = ahead_.take(into.size());
    std::memcpy(into.data(), taken.data(), taken.size());
    return {taken.size(), {}};
  }

  /// Lends at most `at_most` of the next bytes in place (FileService::lend).
  Answer<std::span<std::uint8_t>> lend(std::size_t at_most) {
    if (ahead_.held() == 0) {
      const std::span<std::uint8_t> room = ahead_.room(at_most);
      if (room.empty()) return {{}, refused(DosError::InsufficientMemory)};
      if (const Status status = refill(room); !status.ok()) return {{}, status};
    }
    return {ahead_.lend(at_most), {}};
  }

 protected:
  /// The file held `bytes` when it was opened (ReadAhead::expect).
  void expect(std::uint64_t bytes) { ahead_.expect(bytes); }

  /// Forgets the read-ahead and moves the position back to what was taken:
  /// before the file is written or moved.
  Status drop_read_ahead() {
    const std::size_t unread = ahead_.drop();
    return unread == 0 ? Status{} : this->step_back(unread);
  }

 private:
  Status refill(std::span<std::uint8_t> room) {
    const Answer<std::size_t> got = Handle::read(room);
    if (!got.ok()) return got.status;
    ahead_.filled(got.value);
    return {};
  }

  ReadAhead ahead_;
};

}  // namespace tolmar::host
