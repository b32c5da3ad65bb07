#include "textfile/field_scan.h"

#include "textfile/field_scan_units.h"
#include "textfile/scan/units.h"

#if defined(__x86_64__) || defined(__i386__)
#if __has_include(<sys/platform/x86.h>)
// glibc has read the processor's features once, at start-up, for its own
// choices: asking it costs a read of memory, where cpuid would trap to the
// hypervisor on a virtual machine once more in every run.
#if defined(__clang__)
// The header is C, and its _Bool is no C++ for clang (GCC takes it).
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif
#define TOLMAR_PROCESSOR_HAS(glibc_name, gcc_name) CPU_FEATURE_ACTIVE(glibc_name)
#else
#define TOLMAR_PROCESSOR_HAS(glibc_name, gcc_name) (__builtin_cpu_init(), __builtin_cpu_supports(gcc_name) != 0)
#endif
#elif defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace tolmar {

namespace {

// What each unit needs of the processor: every extension it is compiled
// for (see CMakeLists.txt).
[[maybe_unused]] bool always() { return true; }

#if defined(__x86_64__) || defined(__i386__)
[[maybe_unused]] bool has_sse2() { return TOLMAR_PROCESSOR_HAS(SSE2, "sse2"); }

[[maybe_unused]] bool has_avx2_and_its_bit_instructions() {
  return TOLMAR_PROCESSOR_HAS(AVX2, "avx2") && TOLMAR_PROCESSOR_HAS(BMI1, "bmi") &&
         TOLMAR_PROCESSOR_HAS(BMI2, "bmi2") && TOLMAR_PROCESSOR_HAS(POPCNT, "popcnt") &&
         TOLMAR_PROCESSOR_HAS(LZCNT, "lzcnt") && TOLMAR_PROCESSOR_HAS(PCLMULQDQ, "pclmul");
}

[[maybe_unused]] bool has_avx512bw_and_the_avx2_set() {
  return has_avx2_and_its_bit_instructions() && TOLMAR_PROCESSOR_HAS(AVX512F, "avx512f") &&
         TOLMAR_PROCESSOR_HAS(AVX512BW, "avx512bw");
}
#endif

#if defined(__aarch64__)
[[maybe_unused]] bool has_pmull() { return (getauxval(AT_HWCAP) & HWCAP_PMULL) != 0; }
#endif

// The units built for the target (CMakeLists.txt names them), the widest
// first.
constexpr FieldScanUnit kUnits[] = {
#if defined(TOLMAR_SCAN_UNIT_AVX512)
    {"AVX-512BW", has_avx512bw_and_the_avx2_set, scan_units::take_avx512},
#endif
#if defined(TOLMAR_SCAN_UNIT_AVX2)
    {"AVX2", has_avx2_and_its_bit_instructions, scan_units::take_avx2},
#endif
#if defined(TOLMAR_SCAN_UNIT_SSE2)
    {"SSE2", has_sse2, scan_units::take_sse2},
#endif
#if defined(TOLMAR_SCAN_UNIT_NEON_PMULL)
    {"NEON with PMULL", has_pmull, scan_units::take_neon_pmull},
#endif
#if defined(TOLMAR_SCAN_UNIT_NEON)
    {"NEON", always, scan_units::take_neon},
#endif
    {"bytes", always, scan_units::take_bytes},
};

const FieldScanUnit* first_usable() {
  for (const FieldScanUnit& unit : kUnits) {
    if (unit.usable()) return &unit;
  }
  return &kUnits[std::size(kUnits) - 1];
}

// Chosen once, as the program starts.
const FieldScanUnit* const kChosen = first_usable();
const FieldScanUnit* taken = kChosen;

}  // namespace

std::span<const FieldScanUnit> field_scan_units() { return kUnits; }

const FieldScanUnit& field_scan_unit_taken() { return *taken; }

void force_field_scan_unit(const FieldScanUnit* unit) { taken = unit != nullptr ? unit : kChosen; }

FieldScan::Step FieldScan::take(const std::uint8_t* bytes, std::size_t size) {
  return taken->take(state_, bytes, size, ctrl_z_ends_);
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
