/*
 * Compiles the walk for the baseline instruction set and sends each call to that copy or, where
 * the build has it and the processor allows, to the AVX2 one.
 */
#include "textfile/plain_fields.h"

#define PLAIN_FIELDS_SET plain_fields_baseline
#include "textfile/plain_fields_body.h"
#undef PLAIN_FIELDS_SET

namespace tolmar {

#if defined(TOLMAR_PLAIN_FIELDS_AVX2)
namespace plain_fields_avx2 {
PlainFields skip_plain_fields_avx2(const std::uint8_t* buffer, std::size_t next, std::size_t count,
                                   std::size_t begun);
}

namespace {
// Chosen once: the wider vectors where the processor has them.
const bool kHasAvx2 = [] {
  // Static initialization may get here before the processor data that the next call reads is
  // filled in.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();
}  // namespace
#endif

PlainFields skip_plain_fields(const std::uint8_t* buffer, std::size_t next, std::size_t count, std::size_t begun) {
#if defined(TOLMAR_PLAIN_FIELDS_AVX2)
  if (kHasAvx2) return plain_fields_avx2::skip_plain_fields_avx2(buffer, next, count, begun);
#endif
  return plain_fields_baseline::skip_plain_fields_here(buffer, next, count, begun);
}

}  // namespace tolmar
