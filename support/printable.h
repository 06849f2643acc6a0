// Text from files and command lines made safe to print: what is not
// printable UTF-8 is written as \xNN, so that no byte of the input can move
// the terminal's cursor or change its state.
#pragma once

#include <string>
#include <string_view>

namespace support {

std::string Printable(std::string_view text);

// Says `message` on standard error as one line, "PROGRAM: MESSAGE", with
// what is not printable in it escaped: a newline in a file name stays
// \x0A, never a line of its own. Every program's messages go through it.
void Say(const char* program, std::string_view message);

}  // namespace support
