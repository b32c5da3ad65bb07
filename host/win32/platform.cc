// The platform of the Windows host.

#include "host/platform.h"

#include <malloc.h>

#include "host/win32/host.h"

namespace tolmar::host {

std::unique_ptr<Host> make_host(int argc, char** argv) {
  // The arguments come again from the command line itself, in UTF-16.
  (void)argc;
  (void)argv;
  return std::make_unique<win32::Win32Host>();
}

// Windows' C run-time has no aligned_alloc: aligned blocks come from
// _aligned_malloc, and must go back through _aligned_free.
void* allocate_aligned(std::size_t alignment, std::size_t size) { return ::_aligned_malloc(size, alignment); }

void free_aligned(void* memory) { ::_aligned_free(memory); }

const PlatformFacts& platform_facts() {
  static constexpr PlatformFacts kFacts{"drives are real", "tolmar.txt, beside the program", "/\\", ".exe"};
  return kFacts;
}

}  // namespace tolmar::host
