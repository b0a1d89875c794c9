// tavfilter: PostScript job in, printer-ready job (PJL header and rewritten document) out.
#include "psfilter/tavfilter.h"

int main(int argc, char **argv) { return runTavfilter(argc, argv); }
