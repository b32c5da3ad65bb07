#pragma once
// The option texts that follow a named device's colon.

#include <optional>
#include <string_view>

#include "host/host.h"

namespace tolmar {

/// A printer takes no option text (blanks alone) or "BIN", in any case,
/// with blanks around it.
bool printer_options_valid(std::string_view options);

/// A serial port's option text: speed, parity, data bits and stop bits,
/// separated by commas, each part optional ("9600,N,8,1", ",E", "");
/// none for any other text.
std::optional<host::SerialSettings> parse_serial_options(std::string_view options);

}  // namespace tolmar
