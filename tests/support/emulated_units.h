#pragma once
// Builds of the field count for instruction sets that this processor may
// lack, on a plain implementation of their intrinsics, so that the tests
// hold them to the counts anywhere.

#include <span>

#include "textfile/field_scan_units.h"

namespace tolmar::testing {

/// The emulated units built here: the AVX-512 one on an x86-64 build
/// machine with SIMDe's headers, else none.
std::span<const FieldScanUnit> emulated_units();

}  // namespace tolmar::testing
