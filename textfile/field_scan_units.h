#pragma once
// The builds of the field count for the instruction sets of the target, for
// the tests and the benchmarks, which hold each to the same counts and
// time them side by side.

#include <cstddef>
#include <cstdint>
#include <span>

#include "textfile/field_scan.h"

namespace tolmar {

/// One build of the field count.
struct FieldScanUnit {
  const char* name;  ///< the instruction set: "AVX-512BW", "AVX2", "SSE2", "NEON with PMULL", "NEON", "bytes"
  bool (*usable)();  ///< whether this processor runs it
  FieldScan::Step (*take)(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends);
};

/// The units built for the target, the widest first. A count takes the
/// first one that is usable.
std::span<const FieldScanUnit> field_scan_units();

/// The unit that counts take now.
const FieldScanUnit& field_scan_unit_taken();

/// Every count from now on takes `unit`, which must be usable; nullptr
/// goes back to the choice. For tests and benchmarks only.
void force_field_scan_unit(const FieldScanUnit* unit);

}  // namespace tolmar
