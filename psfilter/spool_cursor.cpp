#include "psfilter/spool_cursor.h"

#include "common/job_cancel.h"

bool SpoolCursor::next() {
  stopIfCancelled();
  line = spool.next();
  return !line.empty();
}
