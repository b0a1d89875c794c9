// Runs tavfilter as CUPS would, in a private scratch area: its own TMPDIR (to see leaked
// temporary files), option-file root, credential settings and no scheduler to ask.
#pragma once

#include "support/run_program.h"

#include <string>

struct TavfilterJob {
  ScratchDir dir;
  std::string queue = "Office";
  std::string jobId = "42";
  std::string user = "root";  // known to the user database
  std::string title = "Quarterly report";
  std::string copies = "1";
  std::string options;
  std::string input;
  std::string ppd = fixture("tavolen-ps.ppd");
  std::string inputFile;  // when set, passed as argument 6 instead of standard input
  std::map<std::string, std::string> env;

  // Writes the printer option file of user for the queue.
  void optionFile(const std::string &content) { dir.write("opts/" + user + "/" + queue + ".cfg", content); }
  ProgramResult run(const std::string &program = "tavfilter");
  // The run as it would be made, for a test that starts the program itself.
  ProgramRun programRun(const std::string &program = "tavfilter");
  // Files left in the job's TMPDIR after the run.
  std::vector<std::string> leftovers() const;
};

// The document part of an output (from its "%!PS-Adobe" line), with the PJL header cut away.
std::string documentPart(const std::string &out);
// The PJL header part of an output (up to its "%!PS-Adobe" line).
std::string headerPart(const std::string &out);
