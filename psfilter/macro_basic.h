// The printer macro resource Macro_Basic, sent in front of the prolog of monochrome jobs.
#pragma once

#include "common/byte_stream.h"

// Writes the resource, "%%BeginResource: Macro_Basic" to "%%EndResource".
void writeMacroBasic(FdWriter &out);
