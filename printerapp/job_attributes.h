// What a PAPPL job's IPP attributes say, as the filters take it: the request, the argument
// vector CUPS would give them (queue, job id, user, title, copies, option string), the spooled
// document and the model; and whether the job's user may use personal settings.
#pragma once

#include "printerapp/filter_options.h"
#include "printerapp/models.h"

#include <pappl/pappl.h>

#include <optional>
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

// The user name and title lose their control bytes here, as the scheduler strips them, before
// pstops, the filters or the device see them.
FilterArguments filterArgumentsFor(pappl_job_t *job, const FilterOptions &filterOptions, int copies);

// Text from a client without its control bytes (below 0x20, and 0x7f).
std::string withoutControlBytes(const char *text);

// Why the job may not print, when its user has a printer option file for this printer (logins,
// box passwords, access codes, policy) but the application did not verify that the job comes
// from that user; none when it may. Logged and set as the job's message.
std::optional<std::string> unverifiedSecretsRefusal(pappl_job_t *job);

// The job's spooled document, or null (logged) when there is none: PAPPL 1.3 can start a job
// a second time when one job ends as another arrives, and by then the first run has removed it.
const char *jobDocument(pappl_job_t *job);

// The model behind a job's printer.
const ModelInfo &jobModel(pappl_job_t *job);
