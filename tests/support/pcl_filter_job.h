// Runs tavfilter_pcl as CUPS would, in a private scratch area: option-file root, credential
// settings, no scheduler to ask for the PPD (so $PPD is used).
#pragma once

#include "support/run_program.h"

#include <map>
#include <string>

struct PclFilterJob {
  ScratchDir dir;
  std::string queue = "Office";
  std::string jobId = "7";
  std::string user = "alice";
  std::string title = "Scan";
  std::string copies = "1";
  std::string options;
  std::string input;       // the raster stream on standard input
  std::string inputFile;   // when set, passed as argument 6
  std::string ppd = fixture("tavolen-raster.ppd");  // empty: no $PPD
  std::map<std::string, std::string> env;

  // Writes the printer option file of user for the queue.
  void optionFile(const std::string &content) { dir.write("opts/" + user + "/" + queue + ".cfg", content); }
  ProgramRun command() const;
  ProgramResult run() const { return runProgram(command()); }
};
