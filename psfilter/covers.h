// Cover sheets: the front-cover opening, the switch back to the body media, the back cover.
#pragma once

#include "common/byte_stream.h"
#include "psfilter/chunk_cursor.h"
#include "psfilter/job_settings.h"

// Writes the front-cover opening and fits the cover bits to the page count; once per run.
void prepareCovers(ChunkCursor &engine, JobSettings &settings, const std::string &pageSetupText, FdWriter &output);
// Puts the body media back in force at the first body page; true when it changed the chunk.
bool endFrontCover(ChunkCursor &engine, JobSettings &settings, const std::string &pageSetupText);
// Puts the back-cover media in force before its first page or, blank, before the trailer.
bool placeBackCover(ChunkCursor &engine, JobSettings &settings);
