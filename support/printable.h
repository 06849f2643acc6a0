// Text from files and command lines made safe to print: what is not
// printable UTF-8 is written as \xNN, so that no byte of the input can move
// the terminal's cursor or change its state.
#pragma once

#include <string>
#include <string_view>

namespace support {

std::string Printable(std::string_view text);

}  // namespace support
