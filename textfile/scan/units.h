#pragma once
// The builds of the field count, one for each instruction set: each unit
// (unit_*.cc) is compiled for its own, and field_scan.cc chooses among
// those built for the target.

#include <cstddef>
#include <cstdint>

#include "textfile/field_scan.h"

namespace tolmar::scan_units {

FieldScan::Step take_bytes(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends);
FieldScan::Step take_sse2(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends);
FieldScan::Step take_avx2(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends);
FieldScan::Step take_avx512(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends);
FieldScan::Step take_neon(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends);
FieldScan::Step take_neon_pmull(FieldScanState& state, const std::uint8_t* bytes, std::size_t size, bool ctrl_z_ends);

}  // namespace tolmar::scan_units
