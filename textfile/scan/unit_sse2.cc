// The field count on SSE2: the baseline of x86-64, and of i686 processors
// that have it.

#include "textfile/scan/simd_sse2.h"

#define TOLMAR_SCAN_UNIT scan_sse2
#include "textfile/scan/take.h"
#include "textfile/scan/units.h"

namespace tolmar::scan_units {

FieldScan::Step take_sse2(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends) {
  return scan_sse2::take<scan_sse2::Plan<simd::Sse2>>(state, bytes, size, ctrl_z_ends);
}

}  // namespace tolmar::scan_units
