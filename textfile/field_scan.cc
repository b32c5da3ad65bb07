#include "textfile/field_scan.h"

#define FIELD_SCAN_SET field_scan_baseline
#include "textfile/field_scan_body.h"
#undef FIELD_SCAN_SET

namespace tolmar {

#if defined(TOLMAR_FIELD_SCAN_AVX2)
namespace field_scan_avx2 {
FieldScan::Step take_avx2(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends);
}

namespace {
// Chosen once: the wider vectors where the processor has them, with the
// bit instructions that come with them.
const bool kHasAvx2 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("bmi") != 0 &&
         __builtin_cpu_supports("bmi2") != 0 && __builtin_cpu_supports("popcnt") != 0 &&
         __builtin_cpu_supports("pclmul") != 0;
}();
}  // namespace
#endif

FieldScan::Step FieldScan::take(const std::uint8_t* bytes, std::size_t size) {
#if defined(TOLMAR_FIELD_SCAN_AVX2)
  if (kHasAvx2) return field_scan_avx2::take_avx2(state_, bytes, size, ctrl_z_ends_);
#endif
  return field_scan_baseline::take_here(state_, bytes, size, ctrl_z_ends_);
}

bool FieldScan::finish() {
  // The end ends a field that is open; in front of a field it ends the
  // count, unless blanks were skipped there.
  if (state_.in_quotes || state_.after_quotes || !state_.at_start) {
    ++state_.fields;
  } else if (state_.blanks_skipped) {
    return false;
  }
  return true;
}

}  // namespace tolmar
