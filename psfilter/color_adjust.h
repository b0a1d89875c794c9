// The colour-adjustment PJL lines of tavfilter's job header, and the monochrome brightness and
// contrast transfer text that the rewriting pass places in the document.
#pragma once

#include "common/byte_stream.h"
#include "common/handles.h"
#include "common/option_file.h"
#include "psfilter/job_settings.h"

#include <string>

// RGB levels (job option "CaColorSpace" is "1"), or hue, saturation, lightness and contrast.
void writeBasicColorAdjust(const JobSettings &settings, const CupsOptions &jobOptions, FdWriter &out);
// Per object class (text, image, graphics); only for the "Attribute" adjustment method.
void writeObjectColorAdjust(const JobSettings &settings, FdWriter &out);
// Monochrome lightness and contrast, page-wide ("All") or per object class.
void writeMonoAdjust(const JobSettings &settings, FdWriter &out);
// The sixteen colour-balance levels.
void writeColorBalance(const JobSettings &settings, FdWriter &out);

// The transfer text for monochrome brightness and contrast (at most 511 bytes), or empty when
// the job asks for none of it.
std::string buildGammaCorrection(const JobSettings &settings, const CupsOptions &jobOptions);

// The whole colour block of the first header block, in the printer's order.
void writeColorAdjustLines(const JobSettings &settings, const CupsOptions &jobOptions, const OptionFile &file,
                           FdWriter &out);
