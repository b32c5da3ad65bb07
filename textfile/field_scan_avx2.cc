// The field count for processors with AVX2; this unit alone is compiled for
// them.

#define FIELD_SCAN_SET field_scan_avx2
#include "textfile/field_scan_body.h"

namespace tolmar::field_scan_avx2 {

FieldScan::Step take_avx2(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends) {
  return take_here(state, bytes, size, ctrl_z_ends);
}

}  // namespace tolmar::field_scan_avx2
