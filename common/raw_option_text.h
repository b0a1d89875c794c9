// The raw option string (argument 5) as the printer's own options are written there:
// NAME=VALUE, a blank ends the value, a backslash takes the next byte into it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The value that starts at the front of text: up to the first unescaped blank, backslashes
// removed, at most size - 1 bytes (nothing when size is 0). A backslash at the very end is dropped.
std::string rawOptionValue(std::string_view text, size_t size);
