// skip_plain_fields for processors with AVX2; this unit alone is compiled
// for them.

#define PLAIN_FIELDS_SET plain_fields_avx2
#include "textfile/plain_fields_body.h"

namespace tolmar::inline plain_fields_avx2 {

PlainFields skip_plain_fields_avx2(const std::uint8_t* buffer, std::size_t next, std::size_t count,
                                   std::size_t begun) {
  return skip_plain_fields_here(buffer, next, count, begun);
}

}  // namespace tolmar::plain_fields_avx2
