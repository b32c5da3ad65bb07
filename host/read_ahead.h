#pragma once
// The read-ahead of a regular file: the file service is asked for more than
// the program asks for, and the bytes are handed out from a buffer, copied
// or lent in place.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "host/host.h"

namespace tolmar::host {

class ReadAhead {
 public:
  /// The most bytes the read-ahead asks the system for at a time.
  static constexpr std::size_t kLargest = 256 * 1024;

  ReadAhead() = default;
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  /// Bytes read and not yet handed out.
  [[nodiscard]] std::size_t held() const { return end_ - begin_; }

  /// Where the next read of the file goes, for a request of `asked` bytes:
  /// the read-ahead starts at the size of the first request after opening
  /// or after a move and doubles with each refill up to `kLargest`, so that
  /// a short first read takes no more than it asks. Empty when the memory
  /// cannot be had. Only while nothing is held.
  std::span<std::uint8_t> room(std::size_t asked);
  /// The file held `bytes` when it was opened. A first read, and the first
  /// after a move, then asks for no more than the whole pages that hold
  /// them, and each read after it for no more than twice the one before,
  /// so that a small file is read through a small buffer and a file that
  /// has grown since is read on as ever.
  void expect(std::uint64_t bytes);
  /// `got` bytes were read into the room. After a read that came back
  /// short, the next asks for no more than it did.
  void filled(std::size_t got);

  /// Hands out up to `at_most` of the bytes held, to be copied at once.
  std::span<std::uint8_t> take(std::size_t at_most);
  /// Lends up to `at_most` of the bytes held: they, and `kLendPadding`
  /// bytes after them, are the borrower's to read and overwrite until the
  /// next call. Bytes held beyond the loan that the padding covers are put
  /// back then.
  std::span<std::uint8_t> lend(std::size_t at_most);

  /// Forgets the bytes held, and the size reached, when the file moves;
  /// gives how many bytes were held, so that the file position can be put
  /// back by as much.
  std::size_t drop();

 private:
  std::uint8_t* buffer_ = nullptr;  ///< page-aligned, `capacity_` + padding bytes
  std::size_t capacity_ = 0;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t window_ = 0;               ///< the size of the last read asked for
  std::size_t first_window_ = kLargest;  ///< the most a first read asks for
  std::size_t reach_ = kLargest;         ///< the most the next read asks for
  // The bytes held after a loan that its padding covered.
  std::array<std::uint8_t, kLendPadding> covered_{};
  std::size_t covered_count_ = 0;

  void put_back_covered();
};

}  // namespace tolmar::host
