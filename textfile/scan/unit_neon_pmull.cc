// The field count on NEON with PMULL, the carry-less multiplication of the
// cryptography extension, for the quotes' parity. field_scan.cc chooses it
// only where the processor has PMULL. (GCC gives vmull_p64 only to code
// compiled for the whole extension, AES and SHA included; nothing here asks
// for the other two, and the compiler never makes them up.)

#if !defined(__ARM_FEATURE_AES)
#error "the NEON unit with PMULL is compiled for the cryptography extension, as field_scan.cc checks"
#endif

#include "textfile/scan/simd_neon.h"

#define TOLMAR_SCAN_UNIT scan_neon_pmull
#include "textfile/scan/take.h"
#include "textfile/scan/units.h"

namespace tolmar::scan_units {

FieldScan::Step take_neon_pmull(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends) {
  return scan_neon_pmull::take<scan_neon_pmull::Plan<simd::NeonPmull>>(state, bytes, size, ctrl_z_ends);
}

}  // namespace tolmar::scan_units
