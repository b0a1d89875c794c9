// The server's stop on SIGTERM (or SIGINT), bounded. PAPPL 1.3.1 stops only once no printer
// has an active job, or after 60 seconds: a job held indefinitely, one waiting its turn or one
// whose device stopped reading keeps a service manager waiting that long, and then the job is
// cut off anyway. The application stops the keeper thread, gives the printers two seconds to
// finish, then saves the state (the job printing and those queued print again, in order, after
// the restart, as after a crash) and ends.
#pragma once

#include <pappl/pappl.h>

// Arms the bounded stop (before the system runs).
void installServerStop(pappl_system_t *system);
