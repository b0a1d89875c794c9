// A job's IPP attributes -> the job options the filters read (CUPS option names and values),
// through the tables of ipp_ppd_tables.h, and the CUPS option string (argument 5 of a filter)
// made from them.
#pragma once

#include "printerapp/ipp_ppd_tables.h"
#include "printerapp/models.h"

#include <map>
#include <string>
#include <vector>

// What a job asked for, in IPP's words.
struct JobRequest {
  int copies = 1;
  std::string sides;              // "one-sided", "two-sided-long-edge", "two-sided-short-edge"
  std::string mediaSize;          // PWG media name ("iso_a4_210x297mm")
  std::string mediaSource;        // "tray-2"
  std::string mediaType;          // "stationery"
  std::string colorMode;          // "color", "monochrome", ...
  std::string quality;            // "draft", "normal", "high"
  std::string documentHandling;   // multiple-document-handling
  int resolution = 0;             // dots per inch
  std::vector<std::string> finishings;        // finishings keywords ("staple-top-left")
  std::map<std::string, std::string> vendor;  // our vendor attributes, name -> value
};

// The standard finishings keywords a model can carry out, in the order the table lists them.
std::vector<std::string> supportedFinishings(const ModelCapabilities &caps);

// The filter options for a request on a model; values the model does not offer are left out,
// so the filter keeps its PPD default.
FilterOptions filterOptions(const JobRequest &request, const ModelCapabilities &caps, ModelKind kind);

// The options as one CUPS option string: NAME=VALUE separated by blanks, with blanks, quotes and
// backslashes escaped by a backslash, as the scheduler writes argument 5.
std::string optionString(const FilterOptions &options);
