// Watermarks: the custom text and the PostScript that draws it.
#pragma once

#include "common/byte_stream.h"
#include "psfilter/job_settings.h"

#include <string>
#include <string_view>

// The custom text for the watermark font, which is re-encoded to ISO Latin-1: UTF-8 characters up
// to U+00FF become their Latin-1 byte, others and stray bytes "?"; a character cut at the end of
// the text by its byte limit is dropped.
std::string latin1FromUtf8(std::string_view text);

// The watermark parameter block (defaults, with the custom text) and the drawing procedures,
// written in front of the prolog when the watermark is on, with the page-end hook that draws it on
// every page (WMDrawPage, called from the page device's EndPage).
void writeWatermarkProcedures(FdWriter &out, const JobSettings &settings);

// The page-end call that draws the watermark.
constexpr std::string_view kDrawWatermarkCall = "WMTRANSPARENT {DrawWatermark}{DrawOverlay}ifelse";
