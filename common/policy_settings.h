// The print-policy settings of one job, read from the printer option file ("JAS_*" keys).
#pragma once

#include "common/policy_records.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// One value of the printer option file, as the calling program looks it up (tavfilter cuts at
// ";", tavfilter_pcl takes the whole value); none when absent.
using OptionFileLookup = std::function<std::optional<std::string>(std::string_view name)>;

// Fills the settings from the option file through lookup; argv[2] is the job's user.
PolicySettings readPolicySettings(char *const *argv, const OptionFileLookup &lookup);

// tavfilter's form: the lookup is readOptionFileValue.
PolicySettings readPolicySettings(char *const *argv);
