#include "psfilter/spool_cursor.h"

#include "common/job_cancel.h"

#include <unistd.h>

SpoolCursor::~SpoolCursor() {
  if (spoolFd >= 0) close(spoolFd);
}

bool SpoolCursor::next() {
  stopIfCancelled();
  line = spool.next();
  return !line.empty();
}
