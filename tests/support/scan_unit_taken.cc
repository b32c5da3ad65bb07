// Prints the name of the build of the field count that a run takes on this
// processor, as glibc reports the processor's features to it (which
// GLIBC_TUNABLES can hide).

#include <cstdio>

#include "textfile/field_scan_units.h"

int main() {
  std::puts(tolmar::field_scan_unit_taken().name);
  return 0;
}
