// Single values read straight from the raw option string (argument 5), as the printer's own
// options are written there: NAME=VALUE, blanks escaped with a backslash.
#pragma once

#include <cstddef>
#include <string>

// The value after the first "NAME=" (the key may end a longer word), up to the first unescaped
// blank, backslashes removed, at most size - 1 bytes; empty when absent.
std::string readOptionText(const char *options, const char *name, size_t size);

// readOptionText with a 256-byte buffer, read as a number (atof, single precision); 0 when absent.
float readOptionNumber(const char *options, const char *name);
