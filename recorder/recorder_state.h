#pragma once
// Every value of the program, in one record for the whole run.

#include <string>

namespace tolmar {

struct RecorderState {
  std::string command_tail;   ///< the normalised command tail
  std::string typed_tail;     ///< the same in the case it was typed in, for the words of a failure
  float tail_length = 0;      ///< bytes in `command_tail`
  std::string rest;           ///< the tail after `position`; at the end, the log path
  std::string current_char;   ///< the byte at `position`
  float position = 0;         ///< the current position in the tail, from 1
  std::string source_path;    ///< the source path, ending with a blank
  std::string log_path;       ///< the log path
  float field_counter = 0;    ///< reads done so far from the source file
  std::string source_field;   ///< the source field
  float sequence_number = 0;  ///< the number of the log record to write
};

}  // namespace tolmar
