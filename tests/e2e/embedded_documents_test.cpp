// tavfilter on jobs that place EPS figures: the figure's own page count, page comments,
// trailer and end are not the job's, for the page count, the status comments and the sheets.
#include "support/ghostscript_render.h"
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
std::string figureJob(int pages = 3, const std::string &setupExtra = "",
                      const std::vector<std::pair<int, std::string>> &insertions = {}) {
  auto feature = [](const std::string &keyword, char media) {
    return "[{\n%%BeginFeature: *" + keyword + " Tray\n" + mediaCode(media) + "\n%%EndFeature\n} stopped cleartomark\n";
  };
  SheetDoc doc;
  doc.pages = pages;
  doc.pageBytes = 1800;
  doc.trailer = false;
  doc.figure = true;
  std::string body = sheetBody(doc);
  for (const auto &[page, text] : insertions) {
    const std::string key = "%%Page: " + std::to_string(page) + " " + std::to_string(page) + "\n";
    body.insert(body.find(key) + key.size(), text);
  }
  // Each of the job's pages ends with a page trailer, as the figure's does.
  for (size_t at = body.find("showpage\n%%Page: "); at != std::string::npos;
       at = body.find("showpage\n%%Page: ", at + 1))
    body.insert(at + 9, "%%PageTrailer\n");
  return "\x1b%-12345X@PJL JOB NAME = \"Figures\"\n@PJL ENTER LANGUAGE=POSTSCRIPT\n"
         "%!PS-Adobe-3.0\n%%Title: Figures\n%%Pages: (atend)\n%%EndComments\n"
         "%%BeginProlog\n/ESPshowpage { showpage } bind def\n%%EndProlog\n%%BeginSetup\n" +
         feature("PageSize", 'B') + feature("CvrM", 'F') + feature("BackCvrM", 'K') + feature("Tmed", 'T') +
         setupExtra + "%%EndSetup\n" + body + "%%PageTrailer\n%%Trailer\n%%Pages: " + std::to_string(pages) +
         "\n%%EOF\n\x1b%-12345X@PJL EOJ\n\x1b%-12345X";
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
  // The same comments whether the page engine adds sheets or not: a cover or a copy must not
  // take the job out of the printer's accounting; the copies carry none of their own.
  PolicyWorld world("");
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "B1 B2 B3"},
      {"TvCoverModeValue=1 TvCovermodeRadioButtonState=2", "F1 B2 B3 K-"},
      {"TvIntLvValue=1", "B1 T- B2 T- B3 T-"},
      {"TvIntLvValue=2", "B1 T1 B2 T2 B3 T3"},
  };
  for (const auto &[options, rendered] : cases) {
    SCOPED_TRACE(options);
    TavfilterJob job;
    job.ppd = fixture("tavolen-policy.ppd");
    job.options = options;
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
    EXPECT_EQ(occurrences(doc, "%%!R! CMNT PaperSize="), 3u) << doc;
    EXPECT_EQ(renderSheets(r.out), rendered);
  }
}

TEST(EmbeddedDocuments, ClaimsTheDocumentDoesNotKeepChangeNoCount) {
  // A page may open a document it never closes or claim more data than follows, and a page
  // may carry the copy comment that belongs to the setup: the job is counted and its sheets
  // are placed as without them.
  const int pages = 12;
  const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> cases = {
      {"unclosed document", {{1, "%%BeginDocument: forged.eps\n"}}},
      {"unclosed inside a closed one", {{1, "%%BeginDocument: a\n%%BeginDocument: b\n%%EndDocument\n"}}},
      {"counted bytes past the end", {{1, "%%BeginData: 99999999999 Binary Bytes\n"}}},
      {"binary past the end", {{1, "%%BeginBinary: 99999999999\n"}}},
      {"counted lines past the end", {{1, "%%BeginData: 99999999 Hex Lines\n"}}},
      {"one hiding the next", {{1, "%%BeginData: 99999999999 Binary Bytes\n"}, {5, "%%BeginDocument\n"}}},
      {"copies in a page", {{2, "%RBIBeginNonPPDFeature: *NumCopies 1\n"}}},
  };
  std::string expectedSheets = "F1";
  for (int n = 2; n <= pages; ++n) expectedSheets += " B" + std::to_string(n);
  expectedSheets += " K-";
  std::string expectedPages;  // the blank back cover prints a page too
  for (int n = 1; n <= pages + 1; ++n) expectedPages += "PAGE: " + std::to_string(n) + " 50\n";
  for (const auto &[name, insertions] : cases) {
    SCOPED_TRACE(name);
    TavfilterJob job;
    job.options = "TvCoverModeValue=1 TvCovermodeRadioButtonState=2";
    job.input = figureJob(pages, "%RBIBeginNonPPDFeature: *NumCopies 50\n1 dict dup /NumCopies 1 put setpagedevice\n"
                                 "%RBIEndNonPPDFeature\n", insertions);
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string reported;
    for (size_t at = r.err.find("PAGE: "); at != std::string::npos; at = r.err.find("PAGE: ", at + 1))
      reported += r.err.substr(at, r.err.find('\n', at) + 1 - at);
    EXPECT_EQ(reported, expectedPages);
    EXPECT_EQ(renderSheets(r.out), expectedSheets);
  }
}

// Counted binary data is run by the printer like the rest of the document: pages inside an
// exact, closed "%%BeginBinary:" block are counted for the scheduler as Ghostscript prints them.
TEST(EmbeddedDocuments, PagesInsideBinaryDataCountAsPrinted) {
  auto page = [](int n) {
    return "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\n72 " + std::to_string(700 - 20 * n) +
           " moveto (page " + std::to_string(n) + ") show showpage\n";
  };
  const std::string data = page(2) + page(3) + page(4);
  const std::string size = std::to_string(data.size());
  for (const auto &[open, close] : {std::pair{"%%BeginBinary: " + size, "%%EndBinary"},
                                    std::pair{"%%BeginData: " + size + " ASCII Bytes", "%%EndData"}}) {
    SCOPED_TRACE(open);
    TavfilterJob job;
    job.input = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n"
                "/Helvetica findfont 12 scalefont setfont\n%%EndSetup\n" + page(1) + open + "\n" + data + close +
                "\n" + page(5) + "%%Trailer\n%%Pages: 2\n%%EOF\n";
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    RenderResult printed = renderPostScript(documentPart(r.out));
    ASSERT_TRUE(printed.clean()) << printed.messages;
    EXPECT_EQ(printed.pages.size(), 5u);
    EXPECT_EQ(occurrences(r.err, "PAGE: "), printed.pages.size()) << r.err;
    EXPECT_NE(r.err.find("PAGE: 5 1\n"), std::string::npos) << r.err;
  }
}

// Copies the document's own code asks for are made by the printer: the scheduler is told of
// them, page by page, as Ghostscript prints them.
TEST(EmbeddedDocuments, CopiesTheDocumentAsksForAreCounted) {
  auto page = [](int n, const std::string &code = "") {
    return "%%Page: " + std::to_string(n) + " " + std::to_string(n) + "\n" + code + "72 700 moveto (page " +
           std::to_string(n) + ") show showpage\n";
  };
  struct Case {
    const char *name;
    std::string setup, second;
    const char *pages;
  } cases[] = {
      {"in a page", "", "<< /NumCopies 3 >> setpagedevice /Helvetica findfont 12 scalefont setfont\n",
       "PAGE: 1 1\nPAGE: 2 3\nPAGE: 3 3\n"},
      {"in the setup", "/#copies 2 def\n", "", "PAGE: 1 2\nPAGE: 2 2\nPAGE: 3 2\n"},
      {"CUPS's own, by its comment",
       "%RBIBeginNonPPDFeature: *NumCopies 2\n2/languagelevel where{pop languagelevel 2 ge}{false}ifelse\n"
       "{1 dict begin/NumCopies exch def currentdict end setpagedevice}\n{userdict/#copies 3 -1 roll put}ifelse\n"
       "%RBIEndNonPPDFeature\n",
       "", "PAGE: 1 2\nPAGE: 2 2\nPAGE: 3 2\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TavfilterJob job;
    job.input = "%!PS-Adobe-3.0\n%%Pages: (atend)\n%%EndComments\n%%BeginProlog\n%%EndProlog\n%%BeginSetup\n"
                "/Helvetica findfont 12 scalefont setfont\n" + c.setup + "%%EndSetup\n" + page(1) +
                page(2, c.second) + page(3) + "%%Trailer\n%%Pages: 3\n%%EOF\n";
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    std::string reported;
    int copies = 0;
    for (size_t at = r.err.find("PAGE: "); at != std::string::npos; at = r.err.find("PAGE: ", at + 1)) {
      const std::string line = r.err.substr(at, r.err.find('\n', at) + 1 - at);
      reported += line;
      copies += std::stoi(line.substr(line.rfind(' ') + 1));
    }
    EXPECT_EQ(reported, c.pages);
    RenderResult printed = renderPostScript(documentPart(r.out));
    ASSERT_TRUE(printed.clean()) << printed.messages;
    EXPECT_EQ(printed.pages.size(), static_cast<size_t>(copies));
  }
}

TEST(EmbeddedDocuments, UniversalExitsInTheBodyNeverReachThePrinter) {
  // A document that ends the PostScript job itself could hold or rename what follows; its own
  // job-control end after the last "%%EOF", and the filter's header, stay as they are.
  const std::string uel = "\x1b%-12345X";
  const std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> cases = {
      {"in a page", {{2, uel + "@PJL SET HOLD=OFF\n@PJL SET JOBNAME=\"x\"\n" + uel + "\n"}}},
      {"after an early end", {{1, "%%EOF\n" + uel + "@PJL SET HOLD=OFF\n"}}},
      {"cut by a long line", {{3, std::string(8190 - 4, 'x') + uel + "@PJL\n"}}},
  };
  for (const auto &[name, insertions] : cases) {
    SCOPED_TRACE(name);
    TavfilterJob job;
    job.input = figureJob(3, "", insertions);
    ProgramResult r = job.run();
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(occurrences(r.out, uel), 3u);  // the filter's header, the job's end and its last exit
    EXPECT_NE(r.out.find(" %-12345X@PJL"), std::string::npos);
    EXPECT_NE(r.out.find("%%EOF\n" + uel + "@PJL EOJ\n" + uel), std::string::npos);
    EXPECT_NE(r.err.find("WARNING: The document holds printer job-control escapes (UEL)"), std::string::npos) << r.err;
  }
  TavfilterJob plain;
  plain.input = figureJob();
  ProgramResult r = plain.run();
  EXPECT_EQ(occurrences(r.out, uel), 3u);
  EXPECT_EQ(r.err.find("UEL"), std::string::npos) << r.err;
}

}  // namespace
