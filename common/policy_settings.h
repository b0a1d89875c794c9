// The print-policy settings of one job, read from the printer option file ("JAS_*" keys).
#pragma once

#include "common/option_file.h"
#include "common/policy_records.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One value of the printer option file, as the calling program looks it up (tavfilter cuts at
// ";", tavfilter_pcl takes the whole value); none when absent.
using OptionFileLookup = std::function<std::optional<std::string>(std::string_view name)>;

struct JobHost;

// Fills the settings of jobUser's job from the option file through lookup; the stored password
// is decrypted with the host's keys.
PolicySettings readPolicySettings(std::string_view jobUser, const OptionFileLookup &lookup, const JobHost &host);
// The same with argv[2] as the job's user.
PolicySettings readPolicySettings(char *const *argv, const OptionFileLookup &lookup, const JobHost &host);

// tavfilter's form: the job's option file, looked up with readOptionFileValue.
PolicySettings readPolicySettings(const OptionFile &file, const JobHost &host);
