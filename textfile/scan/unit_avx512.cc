// The field count on AVX-512BW: the AVX2 unit's loops, but for the one over
// adjoining quoted fields, which takes a block in one 64-byte register and
// its tests in mask registers, where that measured faster; the other loops
// keep the AVX2 vectors. field_scan.cc chooses it only where the processor
// has every extension this unit is compiled for.

#if !defined(__AVX512F__) || !defined(__AVX512BW__) || !defined(__AVX2__) || !defined(__BMI__) || \
    !defined(__BMI2__) || !defined(__POPCNT__) || !defined(__LZCNT__) || !defined(__PCLMUL__)
#error "the AVX-512 unit is compiled for AVX-512F and BW, and the AVX2 unit's set, as field_scan.cc checks"
#endif

#include "textfile/scan/simd_avx2.h"
#include "textfile/scan/simd_avx512.h"

#define TOLMAR_SCAN_UNIT scan_avx512
#include "textfile/scan/take.h"
#include "textfile/scan/units.h"

namespace tolmar::scan_units {

FieldScan::Step take_avx512(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends) {
  return scan_avx512::take<scan_avx512::Plan<simd::Avx2, simd::Avx512>>(state, bytes, size, ctrl_z_ends);
}

}  // namespace tolmar::scan_units
