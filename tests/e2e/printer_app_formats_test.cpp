// Every document format each model advertises prints on it, and the job counts the pages it
// printed (job-impressions-completed), as an IPP client that trusts document-format-supported
// would find.
#include "support/pcl_reader.h"
#include "support/printer_app.h"

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <fcntl.h>

#include <regex>
#include <set>
#include <unistd.h>

namespace {

// A small sample of a format (raster at a resolution the models take), made with Ghostscript,
// and the pages it holds.
struct Sample {
  // The file to submit; it stays empty when sampleOf has no sample for the format, and the test
  // then fails on that format.
  std::string path;
  // The count the printer must report as job-impressions-completed, and on the monochrome models
  // also the number of PCL pages it must send.
  int pages = 0;
};

// Picks a sample by exact MIME type. PDF, octet-stream and PostScript come from the source tree,
// and JPEG comes from the application's helper. PNG, PWG raster and URF are rendered into the
// application's directory. Any other type gets an empty Sample.
Sample sampleOf(const PrinterApp &app, const std::string &format) {
  const std::string pdf = std::string(TAV_SOURCE_DIR) + "/samples/report.pdf";  // three pages
  // Renders the three-page PDF at 300 dpi onto fixed A4, fitting each page and stopping after page
  // 2. Extra arguments follow the defaults. It throws instead of returning an empty path, so a
  // failed render stops the test with Ghostscript's error.
  auto render = [&](const std::string &device, const std::string &name, const std::vector<std::string> &extra) {
    std::string out = app.dir().file(name);
    ProgramRun run{"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=" + device, "-r300",
                                   "-sPAPERSIZE=a4", "-dFIXEDMEDIA", "-dPDFFitPage", "-dLastPage=2",
                                   "-sOutputFile=" + out}};
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    run.args.push_back(pdf);
    ProgramResult r = runProgram(run);
    if (r.status != 0) throw std::runtime_error("gs cannot make " + name + ": " + r.err);
    return out;
  };
  // Octet-stream is sent the same PDF bytes, so it is expected to count the same three pages.
  if (format == "application/pdf" || format == "application/octet-stream") return {pdf, 3};
  if (format == "application/postscript") return {std::string(TAV_SOURCE_DIR) + "/samples/report.ps", 3};
  if (format == "image/jpeg") return {app.greyBlockJpeg(), 1};
  if (format == "image/png") return {render("pnggray", "page.png", {"-dLastPage=1"}), 1};
  // Two pages, because the render stops at page 2; 8-bit grey, the same settings the URF sample is
  // made from below.
  if (format == "image/pwg-raster") return {render("pwgraster", "pages.pwg", {"-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}), 2};
  if (format == "image/urf") {
    // Ghostscript's own URF writer is not read back by libcups: the same pages rewritten by
    // libcups, as a client that speaks URF sends them.
    std::string pwg = render("pwgraster", "pages-for-urf.pwg", {"-dcupsColorSpace=18", "-dcupsBitsPerColor=8"});
    std::string urf = app.dir().file("pages.urf");
    // libcups raster streams work on file descriptors, and cupsRasterClose leaves them open, hence
    // the close calls after it.
    int in = open(pwg.c_str(), O_RDONLY), out = open(urf.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The writer's Apple mode turns the PWG headers and rows it is given into URF.
    cups_raster_t *reader = cupsRasterOpen(in, CUPS_RASTER_READ), *writer = cupsRasterOpen(out, CUPS_RASTER_WRITE_APPLE);
    cups_page_header2_t header;
    int pages = 0;
    // Copies page by page: each header is written before its rows, and every row is read and
    // written whole at cupsBytesPerLine. The count therefore follows the PWG file, two pages here.
    while (cupsRasterReadHeader2(reader, &header)) {
      std::vector<unsigned char> line(header.cupsBytesPerLine);
      cupsRasterWriteHeader2(writer, &header);
      for (unsigned y = 0; y < header.cupsHeight; ++y) {
        cupsRasterReadPixels(reader, line.data(), header.cupsBytesPerLine);
        cupsRasterWritePixels(writer, line.data(), header.cupsBytesPerLine);
      }
      ++pages;
    }
    cupsRasterClose(reader);
    cupsRasterClose(writer);
    close(in);
    close(out);
    return {urf, pages};
  }
  // An empty path makes the caller's assertion report an advertised format with no sample.
  return {};
}

// Asks for document-format-supported and splits ipptool's one-line comma list. The vector is empty
// when the reply lacks the attribute.
std::vector<std::string> advertisedFormats(const PrinterApp &app, const std::string &printer) {
  ProgramResult r = app.ipptool(printer,
                                "{\n OPERATION Get-Printer-Attributes\n GROUP operation-attributes-tag\n"
                                " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                                " ATTR uri printer-uri $uri\n ATTR keyword requested-attributes document-format-supported\n"
                                " STATUS successful-ok\n}\n");
  std::smatch match;
  std::vector<std::string> formats;
  if (std::regex_search(r.out, match, std::regex(R"(document-format-supported \(1setOf mimeMediaType\) = ([^\n]*))"))) {
    std::string list = match[1];
    // For "a,b" the loop takes substr(0, 1), then substr(2) when find returns npos, and stops. A
    // trailing comma leaves start at list.size() and adds an empty entry.
    for (size_t start = 0; start <= list.size();) {
      size_t comma = list.find(',', start);
      formats.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return formats;
}

// Returns -1 when the reply lacks job-impressions-completed, so the comparison with a sample's
// page count fails instead of matching a default.
int impressionsCompleted(const PrinterApp &app, const std::string &printer, int jobId) {
  ProgramResult r = app.ipptool(
      printer, "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
               " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n ATTR integer job-id " +
                   std::to_string(jobId) + "\n ATTR name requesting-user-name alice\n STATUS successful-ok\n}\n");
  std::smatch match;
  return std::regex_search(r.out, match, std::regex(R"(job-impressions-completed \(integer\) = (\d+))")) ? std::stoi(match[1])
                                                                                                             : -1;
}

class PrinterAppFormats : public ::testing::TestWithParam<const char *> {};

TEST_P(PrinterAppFormats, EveryAdvertisedFormatPrintsAndCountsItsPages) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  ScratchDir options;
  PrinterApp app({{"TAVOLEN_OPTION_ROOT", options.file("none")}});
  ASSERT_TRUE(app.running());
  ASSERT_TRUE(app.addPrinter("P", GetParam()));
  std::vector<std::string> formats = advertisedFormats(app, "P");
  ASSERT_FALSE(formats.empty());
  // What the monochrome models were missing: PDF, which CUPS's driverless queues send.
  EXPECT_NE(std::find(formats.begin(), formats.end(), "application/pdf"), formats.end());
  for (const std::string &format : formats) {
    if (format == "application/vnd.tavolen-pcl") continue;  // the printer's own language, passed through
    SCOPED_TRACE(format);
    Sample sample = sampleOf(app, format);
    ASSERT_FALSE(sample.path.empty()) << "no sample for an advertised format";
    // Cleared before each format, so the output checked below holds only this job's bytes.
    app.clearOutput("P");
    PrinterApp::Job job = app.print("P", sample.path, format, {});
    ASSERT_EQ(job.state, "completed") << job.message << "\n" << job.submitted << app.log();
    EXPECT_FALSE(app.output("P").empty());
    EXPECT_EQ(impressionsCompleted(app, "P", job.id), sample.pages);
    // The colour model's output is not parsed here. The other two models must send one PCL page
    // per sample page.
    if (std::string(GetParam()) != "tavc3520") {
      EXPECT_EQ(readPcl(app.output("P")).pages.size(), static_cast<size_t>(sample.pages));
    }
  }
}

// Each model gets its own application instance with a single printer "P".
INSTANTIATE_TEST_SUITE_P(Models, PrinterAppFormats, ::testing::Values("tavc3520", "tavm4020", "tavm3540"));

}  // namespace
