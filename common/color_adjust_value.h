// When a colour-adjustment value is sent to the printer at all, for both filters' colour lines.
#pragma once

#include <cmath>

// The printer ignores corrections of 0.005 or less either way; they are not sent at all.
inline bool significantAdjustment(float value) { return std::fabs(static_cast<double>(value)) > 0.005; }
