#pragma once
// What the hosts' tables of system calls share. Each names its entries in
// one list, `X(name)` for each in the order of the table, which whatever
// walks the table (a test's sweep of refused calls) walks; the checks here
// keep the list and the table the same.

#include <cstddef>

namespace tolmar::host {

/// Whether entries at `places` (the offset of each entry that a list names,
/// in the list's order) fill a table of `size` bytes one after another:
/// none named twice, none left out.
template <std::size_t N>
constexpr bool named_in_order(const std::size_t (&places)[N], std::size_t size) {
  for (std::size_t entry = 0; entry < N; ++entry) {
    if (places[entry] != entry * sizeof(void (*)())) return false;
  }
  return N * sizeof(void (*)()) == size;
}

}  // namespace tolmar::host

#define TOLMAR_CALL_NAME(name) #name,
#define TOLMAR_CALL_PLACE(name) offsetof(CallTable, name),

/// Names the entries of `TABLE` as the list `LIST` names them, in the
/// array `NAMES`, and checks that the list names every entry once, in its
/// order.
#define TOLMAR_NAME_CALLS(TABLE, LIST, NAMES)                              \
  inline constexpr const char* NAMES[] = {LIST(TOLMAR_CALL_NAME)};         \
  namespace places_of_##TABLE {                                            \
    using CallTable = TABLE;                                               \
    inline constexpr std::size_t kPlaces[] = {LIST(TOLMAR_CALL_PLACE)};    \
  }                                                                        \
  static_assert(named_in_order(places_of_##TABLE::kPlaces, sizeof(TABLE)), \
                #LIST " names every entry of " #TABLE " once, in its order")
