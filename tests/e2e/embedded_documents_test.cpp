// tavfilter on jobs that place EPS figures: the figure's own page count, page comments,
// trailer and end are not the job's, for the page count, the status comments and the sheets.
#include "support/policy_fixture.h"
#include "support/sheet_documents.h"
#include "support/tavfilter_job.h"

#include <gtest/gtest.h>

namespace {

size_t occurrences(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A three-page job as the printing system hands it over, with a figure on page 2, and the
// cover and interleave media features in its setup section.
std::string figureJob() {
  auto feature = [](const std::string &keyword, char media) {
    return "[{\n%%BeginFeature: *" + keyword + " Tray\n" + mediaCode(media) + "\n%%EndFeature\n} stopped cleartomark\n";
  };
  SheetDoc doc;
  doc.pageBytes = 1800;
  doc.trailer = false;
  doc.figure = true;
  std::string body = sheetBody(doc);
  // Each of the job's pages ends with a page trailer, as the figure's does.
  for (size_t at = body.find("showpage\n%%Page: "); at != std::string::npos;
       at = body.find("showpage\n%%Page: ", at + 1))
    body.insert(at + 9, "%%PageTrailer\n");
  return "\x1b%-12345X@PJL JOB NAME = \"Figures\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n"
         "%!PS-Adobe-3.0\n%%Title: Figures\n%%Pages: (atend)\n%%EndComments\n"
         "%%BeginProlog\n/ESPshowpage { showpage } bind def\n%%EndProlog\n%%BeginSetup\n" +
         feature("PageSize", 'B') + feature("CvrM", 'F') + feature("BackCvrM", 'K') + feature("Tmed", 'T') +
         "%%EndSetup\n" + body + "%%PageTrailer\n%%Trailer\n%%Pages: 3\n%%EOF\n\x1b%-12345X@PJL EOJ\n\x1b%-12345X";
}

TEST(EmbeddedDocuments, SheetsGoWhereTheJobsPagesAre) {
  struct Case {
    const char *options, *rendered;
  } cases[] = {
      {"TvCoverModeValue=1 TvCovermodeRadioButtonState=2", "F1 B2 B3 K-"},
      {"TvIntLvValue=1", "B1 T- B2 T- B3 T-"},
      {"TvIntLvValue=2", "B1 T1 B2 T2 B3 T3"},
  };
  for (const Case &c : cases) {
    TavfilterJob job;
    job.options = c.options;
    job.input = figureJob();
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(renderSheets(r.out), c.rendered) << c.options;
  }
}

TEST(EmbeddedDocuments, StatusCommentsCountTheJobsPages) {
  PolicyWorld world("");
  TavfilterJob job;
  job.ppd = fixture("tavolen-policy.ppd");
  job.input = figureJob();
  job.optionFile(policyOptionLines(world.server->port()));
  job.env["DBUS_SYSTEM_BUS_ADDRESS"] = world.busEnv();
  ProgramResult r = job.run();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string doc = documentPart(r.out);
  // One status block, in front of the job's own trailer count, not the figure's.
  EXPECT_EQ(occurrences(doc, "%%!R! CMNT Color="), 1u) << doc;
  EXPECT_NE(doc.find("%%Trailer\n%%!R! CMNT Color=0, Mono=3;  EXIT;\n"), std::string::npos) << doc;
  EXPECT_NE(doc.find("%%!R! CMNT Booklet=OFF; EXIT;\n%%Pages: 3\n%%EOF\n"), std::string::npos) << doc;
  // Page comments for the job's three pages; the figure's page trailer gets none.
  EXPECT_EQ(occurrences(doc, "%%!R! CMNT Page=1,1; EXIT;\n%%PageTrailer\n"), 3u) << doc;
  EXPECT_EQ(renderSheets(r.out), "B1 B2 B3");
}

}  // namespace
