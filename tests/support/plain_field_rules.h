#pragma once
// The rules of a field read one byte at a time: the plain reading that the
// field reader, which scans its buffer a vector at a time, is held to.

#include <string>

#include "failures/failure.h"
#include "textfile/text_file.h"

namespace tolmar::testing {

/// The rules of a field, one byte at a time. A disk file ends at its first
/// Ctrl-Z; a character device gives a Ctrl-Z as an ordinary byte.
class PlainReader {
 public:
  explicit PlainReader(const std::string& bytes, bool ctrl_z_ends = true)
      : bytes_(ctrl_z_ends ? bytes.substr(0, bytes.find('\x1A')) : bytes) {}

  bool at_end() const { return pos_ >= bytes_.size(); }

  std::string read_field() {
    while (peek() == ' ') ++pos_;
    if (at_end()) raise_failure(FailureCode::InputPastEndOfFile);
    std::string value;
    const auto keep = [&](char byte) {
      value += byte;
      if (value.size() > kMaxFieldLength) raise_failure(FailureCode::IllegalFunctionCall);
    };
    if (peek() == '"') {
      ++pos_;
      while (!at_end()) {
        const char byte = bytes_[pos_++];
        if (byte == '"') break;
        if (byte != '\0') keep(byte);
      }
      while (peek() == ' ') ++pos_;
      if (peek() == ',') {
        ++pos_;
      } else if (peek() == '\r') {
        ++pos_;
        if (peek() == '\n') ++pos_;
      }
      return value;
    }
    bool after_lf = false;
    while (!at_end()) {
      const char byte = bytes_[pos_++];
      if (byte == ',') break;
      if (byte == '\n') {
        after_lf = true;
        continue;
      }
      if (byte == '\0') {
        after_lf = false;
        continue;
      }
      if (byte == '\r') {
        if (after_lf) {
          after_lf = false;
          continue;
        }
        if (peek() == '\n') ++pos_;
        break;
      }
      after_lf = false;
      keep(byte);
    }
    // Blanks and tabs at the start, blanks at the end; a quote after the
    // start keeps only what the quotes hold.
    std::size_t start = value.find_first_not_of(" \t");
    if (start == std::string::npos) return "";
    if (value[start] == '"') {
      const std::size_t close = value.find('"', start + 1);
      return value.substr(start + 1, (close == std::string::npos ? value.size() : close) - start - 1);
    }
    const std::size_t end = value.find_last_not_of(' ');
    return value.substr(start, end - start + 1);
  }

 private:
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(bytes_[pos_]); }

  std::string bytes_;
  std::size_t pos_ = 0;
};

}  // namespace tolmar::testing
