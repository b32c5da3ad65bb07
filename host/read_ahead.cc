#include "host/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "host/platform.h"

namespace tolmar::host {

namespace {

// Whole pages, so that the bytes read land at the same offset in a page as
// they have in the file: the kernel copies from its page cache several
// times slower when the two lie a few bytes apart.
constexpr std::size_t kPage = 4096;

std::uint8_t* allocate_pages(std::size_t size) { return static_cast<std::uint8_t*>(allocate_aligned(kPage, size)); }

}  // namespace

ReadAhead::~ReadAhead() { free_aligned(buffer_); }

void ReadAhead::expect(std::uint64_t bytes) {
  const std::uint64_t pages = (std::max<std::uint64_t>(bytes, 1) + kPage - 1) / kPage * kPage;
  first_window_ = static_cast<std::size_t>(std::min<std::uint64_t>(pages, kLargest));
  reach_ = first_window_;
}

std::span<std::uint8_t> ReadAhead::room(std::size_t asked) {
  put_back_covered();
  window_ = std::min({std::max({window_ * 2, asked, std::size_t{1}}), reach_, kLargest});
  reach_ = std::min(reach_ * 2, kLargest);
  if (capacity_ < window_) {
    const std::size_t size = (window_ + kLendPadding + kPage - 1) / kPage * kPage;
    if (std::uint8_t* grown = allocate_pages(size)) {
      free_aligned(buffer_);
      buffer_ = grown;
      capacity_ = size - kLendPadding;
    } else {
      window_ = capacity_;  // no more memory: the buffer held so far does
    }
  }
  if (window_ == 0) return {};
  begin_ = end_ = 0;
  return {buffer_, window_};
}

void ReadAhead::filled(std::size_t got) {
  begin_ = 0;
  end_ = got;
  // A read that came back short met the end of the file as it is now: the
  // next one asks for no more, so that the read that finds the end takes
  // no new buffer; one that comes back full lets the size grow again.
  if (got < window_) reach_ = window_;
}

std::span<std::uint8_t> ReadAhead::take(std::size_t at_most) {
  put_back_covered();
  const std::size_t count = std::min(at_most, held());
  const std::span<std::uint8_t> taken(buffer_ + begin_, count);
  begin_ += count;
  return taken;
}

std::span<std::uint8_t> ReadAhead::lend(std::size_t at_most) {
  const std::span<std::uint8_t> lent = take(at_most);
  covered_count_ = std::min(held(), kLendPadding);
  if (covered_count_ != 0) std::memcpy(covered_.data(), buffer_ + begin_, covered_count_);
  return lent;
}

void ReadAhead::put_back_covered() {
  if (covered_count_ == 0) return;
  std::memcpy(buffer_ + begin_, covered_.data(), covered_count_);
  covered_count_ = 0;
}

std::size_t ReadAhead::drop() {
  covered_count_ = 0;
  const std::size_t unread = held();
  begin_ = end_ = 0;
  window_ = 0;
  reach_ = first_window_;
  return unread;
}

}  // namespace tolmar::host
