// The field count a byte at a time, for every target: the one it takes
// where it has no unit for the processor's vectors. Every block goes by the
// full rules, from masks built in one pass over its bytes: the quick loops,
// which test the bytes once for each kind, would take several passes.

#include "textfile/scan/simd_bytes.h"

#define TOLMAR_SCAN_UNIT scan_bytes
#include "textfile/scan/take.h"
#include "textfile/scan/units.h"

namespace tolmar::scan_units {

FieldScan::Step take_bytes(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends) {
  return scan_bytes::take<scan_bytes::Plan<simd::Bytes, simd::Bytes, false>>(state, bytes, size, ctrl_z_ends);
}

}  // namespace tolmar::scan_units
