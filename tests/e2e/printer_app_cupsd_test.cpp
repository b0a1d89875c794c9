// A driverless CUPS queue ("lpadmin -m everywhere") on a private scheduler, pointing at
// tavolen-printer-app: a PDF printed the ordinary way arrives with the watermark and the
// finishing asked for.
#include "support/ghostscript_render.h"
#include "support/pcl_reader.h"
#include "support/printer_app.h"
#include "support/private_cupsd.h"
#include "support/watermark_probe.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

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

TEST(PrinterAppCupsd, APdfThroughAnEverywhereQueueArrivesWithWatermarkAndFinishing) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  ScratchDir options;
  PrinterApp app({{"TAVOLEN_OPTION_ROOT", options.file("none")}});
  ASSERT_TRUE(app.running());
  ASSERT_TRUE(app.addPrinter("Colour", "tavc3520"));
  ASSERT_TRUE(app.addPrinter("Finisher", "tavm4020"));
  PrivateCupsd cupsd;
  ASSERT_TRUE(cupsd.running());
  for (const char *queue : {"Colour", "Finisher"}) {
    ProgramResult added = cupsd.client("lpadmin", {"-p", queue, "-E", "-v", app.uri(queue), "-m", "everywhere"});
    ASSERT_EQ(added.status, 0) << added.err;
  }
  const std::string pdf = std::string(TAV_SOURCE_DIR) + "/samples/report.pdf";

  // The colour model: CUPS's IPP backend sends standard attributes only, so the office sets the
  // watermark as the printer's default (the web interface does the same request); tavfilter
  // draws it.
  ProgramResult set = app.setDefaults("Colour", {"ATTR keyword tavolen-watermark-default draft"});
  ASSERT_EQ(set.status, 0) << set.out;
  PrintedJob colour = cupsd.print("Colour", pdf, {});
  ASSERT_EQ(colour.state, "completed") << cupsd.errorLog();
  std::string document = postScriptOf(settledOutput(app, "Colour"));
  ASSERT_NE(document.find("/WMTEXT (DRAFT) def"), std::string::npos) << app.log();
  WatermarkProbe probe = probeWatermark(document);
  ASSERT_EQ(probe.drawn.pages.size(), 3u) << probe.drawn.messages;
  EXPECT_EQ(probe.draws, std::vector<int>(3, 1));

  // The finisher: the queue's finishing preset (the print dialog's choice), the printer's staple
  // command.
  PrintedJob stapled = cupsd.print("Finisher", pdf, {"cupsFinishingTemplate=StapleTopLeft", "sides=two-sided-long-edge"});
  ASSERT_EQ(stapled.state, "completed") << cupsd.errorLog();
  PclJob job = readPcl(settledOutput(app, "Finisher"));
  EXPECT_TRUE(job.errors.empty());
  EXPECT_EQ(job.pages.size(), 3u);
  EXPECT_NE(job.pjl.find("@PJL SET DUPLEX=ON"), std::string::npos);
  EXPECT_NE(job.pcl.find("!R!STPL1;EXIT;"), std::string::npos);
}

}  // namespace
