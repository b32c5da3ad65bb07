// The field count on NEON, which every aarch64 processor has, with the
// quotes' parity by shifts.

#include "textfile/scan/simd_neon.h"

#define TOLMAR_SCAN_UNIT scan_neon
#include "textfile/scan/take.h"
#include "textfile/scan/units.h"

namespace tolmar::scan_units {

FieldScan::Step take_neon(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends) {
  return scan_neon::take<scan_neon::Plan<simd::Neon>>(state, bytes, size, ctrl_z_ends);
}

}  // namespace tolmar::scan_units
