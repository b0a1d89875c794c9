// Interleaved transparency sheets: a blank sheet, or a copy of the page, after every page.
#pragma once

#include "common/byte_stream.h"
#include "psfilter/page_engine.h"

// Sets the first keys and where the first page starts; with the first chunk only.
void startInterleave(PageEngine &engine, const JobSettings &settings);
// Writes workChunk, each finished page followed by its copy on the interleave media.
void interleavePrinted(PageEngine &engine, const JobSettings &settings, FdWriter &output);
// Writes workChunk with a blank interleave sheet after every page that ends in it.
void interleaveBlank(PageEngine &engine, const JobSettings &settings, FdWriter &output);
