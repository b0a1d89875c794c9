// The date stamp both filters add to a dated job name.
#pragma once

#include <string>

// The local time as "%y%m%d %H%M%S" (13 bytes).
std::string dateStamp();
