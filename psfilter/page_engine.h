// The page engine: copies the document after its setup section in 4095-byte chunks and, at
// the page comments where the paper changes, inserts cover sheets, inserted sheets and
// interleaved transparency sheets.
#pragma once

#include "common/byte_stream.h"
#include "psfilter/chunk_cursor.h"
#include "psfilter/job_settings.h"
#include "psfilter/status_comments.h"

#include <string>
#include <string_view>

// Writes the rest of the document from firstChunk on, with the sheets the job asks for.
// firstChunk is what was last read from input (a spool file read from its start), so both lie
// where the position of input says. claims (from the first scan; none for a document without
// void claims) class the embedded parts as every pass does; status (none without policy
// checking) goes before the job's own page trailers and page count, never into the copies of
// pages. Returns the pages the added sheets print (blank sides and copies), for the page count.
int runPageEngine(std::string_view firstChunk, const std::string &pageSetupText, JobSettings &settings,
                  LineReader &input, FdWriter &output, const DscClaims *claims = nullptr,
                  const StatusComments *status = nullptr);
