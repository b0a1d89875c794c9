// Single values read straight from the raw option string (argument 5), as the printer's own
// options are written there: NAME=VALUE, blanks escaped with a backslash; and the same string
// made fit for the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The value after the first "NAME=" (the key may end a longer word), up to the first unescaped
// blank, backslashes removed, at most size - 1 bytes; empty when absent.
std::string readOptionText(const char *options, const char *name, size_t size);

// readOptionText with a 256-byte buffer, read as a number (atof, single precision); 0 when absent.
float readOptionNumber(const char *options, const char *name);

// True for an option that carries a secret: its name holds "Password", "LoginID" or
// "AccessCode", in any case, since the job options are looked up without regard to case.
bool isSecretOptionName(std::string_view name);

// The option string with the value of every secret option replaced by "***", the options split
// as cupsParseOptions splits them (quotes, escapes, collections). When the result would not
// parse to the same options with only the secrets hidden, the whole string is "***".
std::string maskSecretOptions(std::string_view options);
