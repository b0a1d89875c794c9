/*
 * Advances the output pass one spool line, unwinding first if cancelled.
 */
#include "psfilter/spool_cursor.h"

#include "common/job_host.h"

bool SpoolCursor::next() {
  if (host) stopIfCancelled(*host);
  // An empty line means end of spool, so callers stop.
  line = spool.next();
  return !line.empty();
}
