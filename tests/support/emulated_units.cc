// The AVX-512 vector type of the field count on SIMDe, which implements each
// AVX-512 intrinsic in plain C++ (on SSE2 here): every loop takes it, so
// that each of its members is held to the counts on processors without
// AVX-512BW, as this build machine may be. The program itself never runs
// this build.

#include "tests/support/emulated_units.h"

#if defined(__x86_64__) && __has_include(<simde/x86/avx512.h>)
// SIMDe passes 64-byte vectors by value, of which GCC notes an ABI change of
// long ago; no such vector crosses this file's functions.
#pragma GCC diagnostic ignored "-Wpsabi"
#define SIMDE_ENABLE_NATIVE_ALIASES
#include <simde/x86/avx512.h>
#include <simde/x86/clmul.h>

#define TOLMAR_SCAN_AVX512_EMULATED
#include "textfile/scan/simd_avx512.h"

#define TOLMAR_SCAN_UNIT scan_avx512_on_simde
#include "textfile/scan/take.h"

namespace tolmar::testing {

namespace {

bool always() { return true; }

FieldScan::Step take_avx512_on_simde(FieldScanState& state, const std::uint8_t* bytes, std::size_t size,
                                     bool ctrl_z_ends) {
  return scan_avx512_on_simde::take<scan_avx512_on_simde::Plan<simd::Avx512>>(state, bytes, size, ctrl_z_ends);
}

constexpr FieldScanUnit kEmulated[] = {{"AVX-512BW on SIMDe", always, take_avx512_on_simde}};

}  // namespace

std::span<const FieldScanUnit> emulated_units() { return kEmulated; }

}  // namespace tolmar::testing

#else

namespace tolmar::testing {

std::span<const FieldScanUnit> emulated_units() { return {}; }

}  // namespace tolmar::testing

#endif
