// Interleaved transparency sheets: a blank sheet, or a copy of the page, after every page.
#pragma once

#include "common/byte_stream.h"
#include "psfilter/chunk_cursor.h"
#include "psfilter/job_settings.h"

// Sets the first keys and where the first page starts; with the first chunk only.
void startInterleave(ChunkCursor &engine, const JobSettings &settings);
// Writes workChunk, each finished page followed by its copy on the interleave media.
void interleavePrinted(ChunkCursor &engine, const JobSettings &settings, FdWriter &output);
// Writes workChunk with a blank interleave sheet after every page that ends in it.
void interleaveBlank(ChunkCursor &engine, const JobSettings &settings, FdWriter &output);
