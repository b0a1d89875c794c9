// Driverless CUPS queues ("lpadmin -m everywhere") on a private scheduler, pointing at
// tavolen-printer-app: what an office types at lp arrives at the printer, row by row.
#include "support/ghostscript_render.h"
#include "support/pcl_reader.h"
#include "support/printer_app.h"
#include "support/private_cupsd.h"
#include "support/watermark_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace {

const std::string kPdf = std::string(TAV_SOURCE_DIR) + "/samples/report.pdf";  // three pages

// The printer's output once it stops growing after the job ended.
std::string settledOutput(const PrinterApp &app, const std::string &printer) {
  std::string output;
  eventually([&] {
    std::string now = app.output(printer);
    bool settled = !now.empty() && now == output;
    output = now;
    if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return settled;
  }, 60);
  return output;
}

size_t occurrences(const std::string &text, const std::string &what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// One application with the three models and one scheduler with a driverless queue for each,
// shared by the rows (starting them is most of a row's time).
class PrinterAppCupsd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!printerAppBuilt()) return;
    options_ = std::make_unique<ScratchDir>();
    app_ = std::make_unique<PrinterApp>(std::map<std::string, std::string>{{"TAVOLEN_OPTION_ROOT", options_->file("none")}});
    cupsd_ = std::make_unique<PrivateCupsd>();
    for (const auto &[queue, driver] : kQueues) {
      if (!app_->addPrinter(queue, driver)) return;
      ProgramResult added = cupsd_->client("lpadmin", {"-p", queue, "-E", "-v", app_->uri(queue), "-m", "everywhere"});
      if (added.status != 0) return;
    }
    ready_ = true;
  }
  static void TearDownTestSuite() {
    cupsd_.reset();
    app_.reset();
    options_.reset();
  }
  void SetUp() override {
    if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
    ASSERT_TRUE(ready_) << (app_ ? app_->log() : "") << (cupsd_ ? cupsd_->errorLog() : "");
  }

  // Prints a file through the queue with lp options; the printer's output.
  static std::string print(const std::string &queue, const std::vector<std::string> &lpOptions,
                           const std::string &file = kPdf) {
    app_->clearOutput(queue);
    PrintedJob job = cupsd_->print(queue, file, lpOptions);
    EXPECT_EQ(job.state, "completed") << cupsd_->errorLog() << app_->log();
    return settledOutput(*app_, queue);
  }

  static inline const std::vector<std::pair<std::string, std::string>> kQueues = {
      {"Colour", "tavc3520"}, {"Finisher", "tavm4020"}, {"Office", "tavm3540"}};
  static inline std::unique_ptr<ScratchDir> options_;
  static inline std::unique_ptr<PrinterApp> app_;
  static inline std::unique_ptr<PrivateCupsd> cupsd_;
  static inline bool ready_ = false;
};

// What one row prints and what the printer must receive. PostScript rows look at the document
// the colour model's tavfilter wrote; PCL rows at the raster models' job.
struct OptionRow {
  const char *name;
  const char *queue;
  std::vector<std::string> lpOptions;
  std::vector<std::string> present;  // each in the output
  std::vector<std::string> once;     // each exactly once
  std::vector<std::string> absent;
  size_t pages = 0;                  // PCL pages sent (0: not checked)
  int resolution = 600;              // of every PCL page
};

void PrintTo(const OptionRow &row, std::ostream *out) { *out << row.name; }

class OptionTable : public PrinterAppCupsd, public ::testing::WithParamInterface<OptionRow> {};

TEST_P(OptionTable, ArrivesAtThePrinter) {
  const OptionRow &row = GetParam();
  std::string output = print(row.queue, row.lpOptions);
  bool pcl = std::string(row.queue) != "Colour";
  std::string seen = pcl ? output : postScriptOf(output);
  for (const std::string &text : row.present) EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << app_->log();
  for (const std::string &text : row.once) EXPECT_EQ(occurrences(seen, text), 1u) << text;
  for (const std::string &text : row.absent) EXPECT_EQ(seen.find(text), std::string::npos) << text;
  if (pcl && row.pages) {
    PclJob job = readPcl(output);
    EXPECT_TRUE(job.errors.empty());
    EXPECT_EQ(job.pages.size(), row.pages);
    for (const PclPage &page : job.pages) EXPECT_EQ(page.resolution, row.resolution);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Everywhere, OptionTable,
    ::testing::Values(
        // The account number as the standard job-account-id, which CUPS forwards.
        OptionRow{"AccountPerJob", "Finisher", {"job-account-id=4711"}, {"@PJL SET TJOBMANAGERCODE=\"4711\""}, {}, {}, 3},
        // The tray as the queue's own choice (CUPS maps InputSlot to media-col's media-source).
        OptionRow{"InputSlotColour", "Colour", {"InputSlot=Tray2"}, {"/MediaPosition 2"}, {}, {}, 0},
        OptionRow{"InputSlotFinisher", "Finisher", {"InputSlot=Tray2"}, {"!R!PSRC2;EXIT;"}, {}, {"!R!PSRC100;EXIT;"}, 3},
        // One stapled set per copy, as the PPD queue: the printer makes the copies.
        OptionRow{"CopiesCollatedStapled", "Finisher", {"copies=2", "collate=true", "cupsFinishingTemplate=staple"},
                  {"@PJL SET QTY=2", "!R!JOBS0,2,2,0;EXIT;"}, {"!R!STPL1;EXIT;"}, {}, 3},
        // A PDF at the model's own resolution for normal quality, and lower for draft.
        OptionRow{"NormalQuality600Dpi", "Office", {}, {"@PJL SET RESOLUTION=600"}, {}, {"RESOLUTION=300"}, 3},
        OptionRow{"DraftQuality300Dpi", "Office", {"print-quality=3"}, {"@PJL SET RESOLUTION=300"}, {}, {}, 3, 300},
        // The nearest CUPS 2.4 has to finishings=4 and =5 (see FinishingsEnumsStopAtCups below).
        OptionRow{"StapleTemplate", "Finisher", {"finishing-template=staple"}, {}, {"!R!STPL1;EXIT;"}, {}, 3},
        OptionRow{"PunchTemplate", "Finisher", {"finishing-template=punch"}, {}, {"!R!PNCH2;EXIT;"}, {}, 3}),
    [](const ::testing::TestParamInfo<OptionRow> &info) { return std::string(info.param.name); });

// The watermark as the printer's default (the web interface's request) reaches a job that names
// none; the queue's finishing preset and duplex reach the finisher.
TEST_F(PrinterAppCupsd, PrinterDefaultsAndFinishingPresets) {
  ProgramResult set = app_->setDefaults("Colour", {"ATTR keyword tavolen-watermark-default draft"});
  ASSERT_EQ(set.status, 0) << set.out;
  std::string document = postScriptOf(print("Colour", {}));
  app_->setDefaults("Colour", {"ATTR keyword tavolen-watermark-default none"});
  ASSERT_NE(document.find("/WMTEXT (DRAFT) def"), std::string::npos) << app_->log();
  WatermarkProbe probe = probeWatermark(document);
  ASSERT_EQ(probe.drawn.pages.size(), 3u) << probe.drawn.messages;
  EXPECT_EQ(probe.draws, std::vector<int>(3, 1));

  PclJob job = readPcl(print("Finisher", {"cupsFinishingTemplate=StapleTopLeft", "sides=two-sided-long-edge"}));
  EXPECT_TRUE(job.errors.empty());
  EXPECT_EQ(job.pages.size(), 3u);
  EXPECT_NE(job.pjl.find("@PJL SET DUPLEX=ON"), std::string::npos);
  EXPECT_NE(job.pcl.find("!R!STPL1;EXIT;"), std::string::npos);
}

// CUPS 2.4 builds a driverless queue's staple and punch choices only from the specific
// finishings (staple-top-left, punch-dual-left...), and PAPPL 1.3.1 advertises only the generic
// ones (4, 5): the queue's PPD maps neither, so "lp -o finishings=4" reaches the backend as an
// option it drops. Should either change, this fails and the finishings can be mapped.
TEST_F(PrinterAppCupsd, FinishingsEnumsStopAtCups) {
  std::string ppd = readFile(cupsd_->queuePpd("Finisher"));
  EXPECT_EQ(ppd.find("*cupsIPPFinishings 4/"), std::string::npos);
  EXPECT_EQ(ppd.find("*cupsIPPFinishings 5/"), std::string::npos);
  EXPECT_NE(ppd.find("*cupsFinishingTemplate Staple:"), std::string::npos);
  std::string output = print("Finisher", {"finishings=4"});
  EXPECT_EQ(output.find("!R!STPL"), std::string::npos);
}

// CUPS 2.4's IPP backend sends a driverless queue's jobs with only the attributes it maps from
// its PPD (backend/ipp.c, _cupsConvertOptions), and "media-source" or a vendor attribute on its
// own is none of them. Its one way through, the PPD's cupsMandatory list
// (printer-mandatory-job-attributes), is enforced by the scheduler on every job before queue
// defaults apply, so no plain lp job would print. The nearest: a printer in the application per
// preset, with the choice as its default, and a queue for it.
TEST_F(PrinterAppCupsd, VendorChoicesPerJobStopAtCupsAPresetPrinterCarriesThem) {
  std::string plain = postScriptOf(print("Colour", {"tavolen-watermark=draft", "media-source=tray-2"}));
  EXPECT_EQ(plain.find("/WMTEXT (DRAFT) def"), std::string::npos);
  EXPECT_EQ(plain.find("/MediaPosition 2"), std::string::npos);

  ASSERT_TRUE(app_->addPrinter("ColourDraft", "tavc3520"));
  ASSERT_EQ(app_->setDefaults("ColourDraft", {"ATTR keyword tavolen-watermark-default draft"}).status, 0);
  ProgramResult added =
      cupsd_->client("lpadmin", {"-p", "ColourDraft", "-E", "-v", app_->uri("ColourDraft"), "-m", "everywhere"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_NE(postScriptOf(print("ColourDraft", {})).find("/WMTEXT (DRAFT) def"), std::string::npos);
}

// A text file: CUPS makes it a PDF, which the monochrome models now take and render at 600 dpi.
TEST_F(PrinterAppCupsd, TextPrintsAtTheModelsResolution) {
  ScratchDir dir;
  std::string text = dir.write("notes.txt", "Minutes of the meeting\n\nEveryone agreed.\n");
  chmod(dir.path.c_str(), 0755);
  PclJob job = readPcl(print("Office", {}, text));
  ASSERT_EQ(job.pages.size(), 1u);
  EXPECT_EQ(job.pages[0].resolution, 600);
}

}  // namespace
