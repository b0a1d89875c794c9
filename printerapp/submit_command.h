// The "submit" sub-command: prints files as the user who typed the command, with the "-o"
// options mapped as lp maps them. PAPPL 1.3's own submit leaves out finishings, accounts, the
// private-print code and every option its printer does not list as a creation attribute.
#pragma once

#include <cups/cups.h>

#include <string>
#include <vector>

// Where a command line names "submit" (or no sub-command at all, which PAPPL takes as submit),
// hands it to ours instead: kSubmitCommand becomes the sub-command. Returns the new argument list.
inline constexpr char kSubmitCommand[] = "submit-job";
std::vector<char *> withOurSubmit(int argc, char *argv[]);

// Adds the job attributes of the options to a Print-Job request; supported is the printer's
// Get-Printer-Attributes answer, which gives a vendor attribute its syntax.
void addJobOptions(ipp_t *request, int numOptions, cups_option_t *options, ipp_t *supported);

// PAPPL's extension sub-command callback.
int submitCommand(const char *baseName, int numOptions, cups_option_t *options, int numFiles, char **files,
                  void *data);
