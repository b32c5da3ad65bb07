#pragma once
// The handles a host has open, by number, and the file service's requests
// on them, written once for every host. A host derives from `HandleTable`,
// keeps an object of its own kinds for each handle it gives out, and answers
// itself only what depends on the system: opening, the device information,
// a second handle, an identity, notes and locks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "host/host.h"

namespace tolmar::host {

/// What closing a handle answered; a handle still `held` stays open, to be
/// closed once more.
struct Closed {
  Status status;
  bool held = false;
};

/// `OpenHandle` is the host's base class of handles: `read`, `write`,
/// `seek(offset, Origin)` and `close()`, and `regular_file()`, which gives
/// the `RegularFile` a disk file is, or none. A regular file also takes
/// `lend`, `cut`, `append`, `sync`, `sync_directory` and `remove_created`.
/// A request is the handle's own call: the table adds none of its own.
template <class OpenHandle, class RegularFile>
class HandleTable : public Host {
 public:
  Status close(Handle handle) final {
    OpenHandle* open = handle_of(handle);
    if (open == nullptr) return refused(DosError::InvalidHandle);
    const Closed closed = open->close();
    if (!closed.held) open_[static_cast<std::size_t>(handle)].reset();
    return closed.status;
  }

  Answer<std::size_t> read(Handle handle, std::span<std::uint8_t> into) final {
    OpenHandle* open = handle_of(handle);
    if (open == nullptr) return {0, refused(DosError::InvalidHandle)};
    return open->read(into);
  }

  bool can_lend(Handle handle) final { return file_of(handle) != nullptr; }

  Answer<std::span<std::uint8_t>> lend(Handle handle, std::size_t at_most) final {
    OpenHandle* open = handle_of(handle);
    if (open == nullptr) return {{}, refused(DosError::InvalidHandle)};
    RegularFile* file = open->regular_file();
    if (file == nullptr) return {{}, refused(DosError::InvalidAccess)};
    return file->lend(at_most);
  }

  Answer<std::size_t> write(Handle handle, std::span<const std::uint8_t> bytes) final {
    OpenHandle* open = handle_of(handle);
    if (open == nullptr) return {0, refused(DosError::InvalidHandle)};
    return open->write(bytes);
  }

  Answer<Appended> append(Handle handle, std::span<const std::uint8_t> bytes) final {
    OpenHandle* open = handle_of(handle);
    if (open == nullptr) return {{}, refused(DosError::InvalidHandle)};
    if (RegularFile* file = open->regular_file()) return file->append(bytes);
    const Answer<std::size_t> wrote = open->write(bytes);
    return {{0, wrote.value}, wrote.status};
  }

  Answer<std::uint64_t> seek(Handle handle, std::int64_t offset, Origin origin) final {
    OpenHandle* open = handle_of(handle);
    if (open == nullptr) return {0, refused(DosError::InvalidHandle)};
    return open->seek(offset, origin);
  }

  Status set_raw(Handle handle) final {
    // The host passes a device's bytes untouched already.
    return handle_of(handle) != nullptr ? Status{} : refused(DosError::InvalidHandle);
  }

  // Requests that only a regular file takes; a device has nothing to do.
  Status cut(Handle handle) final {
    return on_file(handle, [](RegularFile& file) { return file.cut(); });
  }
  Status sync(Handle handle) final {
    return on_file(handle, [](RegularFile& file) { return file.sync(); });
  }
  Status sync_directory(Handle handle) final {
    return on_file(handle, [](RegularFile& file) { return file.sync_directory(); });
  }
  /// A host that keeps more with a created file than the file itself
  /// takes it away here too.
  Status remove_created(Handle handle) override {
    return on_file(handle, [](RegularFile& file) { return file.remove_created(); });
  }

 protected:
  /// The handle open under `handle`, or none.
  OpenHandle* handle_of(Handle handle) {
    if (handle < 0 || static_cast<std::size_t>(handle) >= open_.size()) return nullptr;
    return open_[static_cast<std::size_t>(handle)].get();
  }

  /// The regular file open under `handle`, or none.
  RegularFile* file_of(Handle handle) {
    OpenHandle* open = handle_of(handle);
    return open != nullptr ? open->regular_file() : nullptr;
  }

  /// Keeps `handle` under `number`, which the host chose.
  Answer<Handle> keep_at(std::size_t number, std::unique_ptr<OpenHandle> handle) {
    if (open_.size() <= number) open_.resize(number + 1);
    open_[number] = std::move(handle);
    return {static_cast<Handle>(number), {}};
  }

  /// The first number from `from` on that no open handle has.
  [[nodiscard]] std::size_t first_free(std::size_t from) const {
    std::size_t number = from;
    while (number < open_.size() && open_[number] != nullptr) ++number;
    return number;
  }

 private:
  template <class Request>
  Status on_file(Handle handle, const Request& request) {
    OpenHandle* open = handle_of(handle);
    if (open == nullptr) return refused(DosError::InvalidHandle);
    RegularFile* file = open->regular_file();
    return file != nullptr ? request(*file) : Status{};
  }

  std::vector<std::unique_ptr<OpenHandle>> open_;  ///< by number
};

}  // namespace tolmar::host
