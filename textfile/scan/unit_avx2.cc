// The field count on AVX2, with the bit instructions that come with it.
// field_scan.cc chooses it only where the processor has every extension
// this unit is compiled for.

#if !defined(__AVX2__) || !defined(__BMI__) || !defined(__BMI2__) || !defined(__POPCNT__) || !defined(__LZCNT__) || \
    !defined(__PCLMUL__)
#error "the AVX2 unit is compiled for AVX2, BMI1, BMI2, POPCNT, LZCNT and PCLMUL, as field_scan.cc checks"
#endif

#include "textfile/scan/simd_avx2.h"

#define TOLMAR_SCAN_UNIT scan_avx2
#include "textfile/scan/take.h"
#include "textfile/scan/units.h"

namespace tolmar::scan_units {

FieldScan::Step take_avx2(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends) {
  return scan_avx2::take<scan_avx2::Plan<simd::Avx2>>(state, bytes, size, ctrl_z_ends);
}

}  // namespace tolmar::scan_units
