// One PAPPL job seen as the filters see a job: the argument vector CUPS would give them
// (queue, job id, user, title, copies, option string) built from the job's IPP attributes.
#pragma once

#include "printerapp/job_options.h"
#include "printerapp/models.h"

#include <pappl/pappl.h>

#include <string>
#include <vector>

struct FilterArguments {
  std::vector<std::string> values;  // queue, job id, user, title, copies, options

  int argc() const { return static_cast<int>(values.size()); }
  // The argument vector over values, argv[6] null: made afresh on every call, so a copied or
  // moved object never hands out pointers into another's strings. Valid until values change.
  char **data() {
    argv_.clear();
    for (std::string &value : values) argv_.push_back(value.data());
    argv_.push_back(nullptr);
    return argv_.data();
  }

 private:
  std::vector<char *> argv_;
};

// The request as IPP put it: PAPPL's options plus what PAPPL does not interpret (the
// finishings keywords, vendor attributes with the printer's defaults).
JobRequest jobRequestFor(pappl_job_t *job, const pappl_pr_options_t *options);

FilterArguments filterArgumentsFor(pappl_job_t *job, const FilterOptions &filterOptions, int copies);

// The job's spooled document, or null (logged) when there is none: PAPPL 1.3 can start a job
// a second time when one job ends as another arrives, and by then the first run has removed it.
const char *jobDocument(pappl_job_t *job);

// The model behind a job's printer.
const ModelInfo &jobModel(pappl_job_t *job);
