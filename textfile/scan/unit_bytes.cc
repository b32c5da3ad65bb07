// The field count a byte at a time, for every target: the one it takes
// where it has no unit for the processor's vectors.

#include "textfile/scan/simd_bytes.h"

#define TOLMAR_SCAN_UNIT scan_bytes
#include "textfile/scan/take.h"
#include "textfile/scan/units.h"

namespace tolmar::scan_units {

FieldScan::Step take_bytes(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends) {
  return scan_bytes::take<scan_bytes::Plan<simd::Bytes>>(state, bytes, size, ctrl_z_ends);
}

}  // namespace tolmar::scan_units
