// tavfilter: PostScript job in, printer-ready job (PJL header and rewritten document) out.
#include "common/job_cancel.h"
#include "psfilter/tavfilter.h"

int main(int argc, char **argv) {
  // A cancelled job unwinds through runTavfilter, which removes its temporary files.
  armJobCancel();
  return runTavfilter(argc, argv);
}
