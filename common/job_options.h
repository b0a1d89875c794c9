// Questions asked of the parsed job options.
#pragma once

#include "common/handles.h"

#include <string_view>

// Whether option name is set to exactly value (an absent option is no value at all).
inline bool optionIs(const CupsOptions &options, const char *name, std::string_view value) {
  const char *actual = options.get(name);
  return actual && value == actual;
}
