// The system object of the application: PAPPL's usual server options, but listening on the
// loopback interface unless told otherwise, and our document filters registered.
#pragma once

#include <pappl/pappl.h>

pappl_system_t *createSystem(int numOptions, cups_option_t *options, void *data);

// Run as root, every sub-command becomes the user "lp" first (false when it cannot): the server
// never serves as root, and PAPPL names the local socket after the user, so the clients must be
// the same user to find it. Without $SNAP_COMMON, root's state, spool and socket go to
// /var/lib/tavolen-printer-app; the socket goes there in any case ($TMPDIR becomes the state
// directory), so each instance has its own and a private /tmp does not hide it. Only the
// "server" sub-command (serving) makes the state directory: lp's, and reachable only by lp and
// the admin group, since PAPPL grants its local socket everything. A client sub-command's
// requests name the user who typed it (the one who ran sudo, under sudo), never lp.
bool leaveRoot(int argc, char *argv[]);
