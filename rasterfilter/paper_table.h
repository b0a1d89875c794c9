// The printer's paper table: the commands that select its own paper and frame for a listed size.
#pragma once

// The paper command for a page of length x width points, or null when it is not a listed size.
const char *paperSizeCommand(int length, int width, bool portrait);
