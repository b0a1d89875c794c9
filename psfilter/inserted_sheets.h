// Inserted sheets: extra sheets from the insert media in front of the requested pages.
#pragma once

#include "psfilter/chunk_cursor.h"
#include "psfilter/job_settings.h"

// Reads the requested pages (at most ten, in the order given) from the settings' insert plan.
void planInsertedSheets(InsertPlan &plan, const JobSettings &settings);
// Places every inserted sheet whose page comment is in the current chunk.
void placeInsertedSheets(ChunkCursor &engine, const JobSettings &settings);
