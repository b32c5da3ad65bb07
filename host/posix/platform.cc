// The platform of the POSIX host.

#include "host/platform.h"

#include <cstdlib>

#include "host/posix/host.h"

namespace tolmar::host {

std::unique_ptr<Host> make_host(int argc, char** argv) { return std::make_unique<posix::PosixHost>(argc, argv); }

// Null when the memory cannot be had. The block goes back through free_aligned, since
// std::aligned_alloc pairs with std::free and not with delete.
void* allocate_aligned(std::size_t alignment, std::size_t size) { return std::aligned_alloc(alignment, size); }

void free_aligned(void* memory) { std::free(memory); }

// The reference stays good until the program ends.
const PlatformFacts& platform_facts() {
  static constexpr PlatformFacts kFacts{"C: is /", "man tolmar", "/", ""};
  return kFacts;
}

}  // namespace tolmar::host
