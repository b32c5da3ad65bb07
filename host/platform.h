#pragma once
// What the program asks of the platform it is built for, beyond the host's
// services: each host's folder has its platform.cc, and the build takes the
// one of its target.

#include <cstddef>
#include <memory>
#include <string_view>

#include "host/host.h"

namespace tolmar::host {

/// The host of this platform, for the process started with `argc` and
/// `argv` (Windows reads its command line anew, in UTF-16).
std::unique_ptr<Host> make_host(int argc, char** argv);

/// `size` bytes at an address that is a multiple of `alignment` (a power of
/// two), or none; they go back through `free_aligned`.
void* allocate_aligned(std::size_t alignment, std::size_t size);
void free_aligned(void* memory);

/// What the help and the program's own name say of the platform.
struct PlatformFacts {
  std::string_view drives;           ///< how the drives are reached
  std::string_view manual;           ///< where the full documentation is
  std::string_view path_separators;  ///< what ends the directory of a program's path
  std::string_view program_suffix;   ///< what a program's name ends in that nobody types, in any case
};

const PlatformFacts& platform_facts();

}  // namespace tolmar::host
