// Where a job's settings live when its host does not say otherwise: the environment a CUPS
// filter runs with, else the packaged locations. Kept apart from the readers of those files so
// the job host can fill its paths without depending on them.
#pragma once

#include <string>

// Directory that holds USER/QUEUE.cfg: "/usr/share/tavolen", or $TAVOLEN_OPTION_ROOT when set.
std::string optionFileRoot();

// "/etc/tavolen/credentials.conf", or $TAVOLEN_CREDENTIALS when set.
std::string credentialSettingsPath();
