// Every choice the shipped PPDs offer, printed with lp through a private CUPS scheduler: pstops
// and tavfilter for the colour model, the cups-filters raster chain and tavfilter_pcl for the
// monochrome ones. Each choice must reach the printer as the command that makes it act.
#include "common/credentials.h"
#include "common/handles.h"
#include "support/ghostscript_render.h"
#include "support/pcl_reader.h"
#include "support/private_cupsd.h"

#include <cups/ppd.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

std::string sampleDocument() { return std::string(TAV_SOURCE_DIR) + "/samples/report.ps"; }  // three pages
std::string shippedPpd(const std::string &name) { return std::string(TAV_BINARY_DIR) + "/ppd/" + name; }

struct Row {
  std::vector<std::string> options;
  std::vector<std::string> expected;     // texts the printer-ready job must hold
  std::vector<std::string> unexpected;   // texts it must not hold
  size_t pages = 0;                      // pages Ghostscript renders from the document (colour model; 0: not checked)
  std::string user = "root";
  std::string optionFile;                // the user's printer option file for the queue
};

std::string describe(const Row &row) {
  std::string text;
  for (const std::string &option : row.options) text += option + " ";
  return text;
}

// One scheduler for the suite, with a queue per model and option files the filters can read.
class PpdChoices : public ::testing::Test {
 protected:
  static inline ScratchDir *settings = nullptr;
  static inline PrivateCupsd *cupsd = nullptr;

  static void SetUpTestSuite() {
    settings = new ScratchDir;
    chmod(settings->path.c_str(), 0755);
    fs::create_directories(settings->file("opts"));
    chmod(settings->file("opts").c_str(), 0755);
    std::string keys = settings->write("credentials.conf", readFile(std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"));
    chmod(keys.c_str(), 0644);
    cupsd = new PrivateCupsd({{"TAVOLEN_OPTION_ROOT", settings->file("opts")}, {"TAVOLEN_CREDENTIALS", keys}});
    if (!cupsd->running()) return;
    cupsd->addQueue("Colour", shippedPpd("tavc3520.ppd"));
    if (programBuilt("tavfilter_pcl")) {
      cupsd->addQueue("Finisher", shippedPpd("tavm4020.ppd"));
      cupsd->addQueue("Copier", shippedPpd("tavm3540.ppd"));
    }
  }
  static void TearDownTestSuite() {
    delete cupsd;
    delete settings;
    cupsd = nullptr;
    settings = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(cupsd && cupsd->running()); }

  static void optionFile(const std::string &user, const std::string &queue, const std::string &content) {
    std::string dir = settings->file("opts/" + user);
    fs::create_directories(dir);
    chmod(dir.c_str(), 0755);
    std::string path = settings->write("opts/" + user + "/" + queue + ".cfg", content);
    chmod(path.c_str(), 0644);
  }

  // Prints every row on the queue and checks what the printer receives: a PostScript document
  // Ghostscript renders cleanly (render), or a PCL job whose three pages decode.
  static void printRows(const std::string &queue, const std::vector<Row> &rows, bool render) {
    for (const Row &row : rows) {
      optionFile(row.user, queue, row.optionFile);
      PrintedJob job = cupsd->print(queue, sampleDocument(), row.options, row.user);
      ASSERT_EQ(job.state, "completed") << describe(row) << "\n" << cupsd->errorLog().substr(0, 20000);
      for (const std::string &text : row.expected)
        EXPECT_NE(job.output.find(text), std::string::npos) << describe(row) << "\nmissing: " << text;
      for (const std::string &text : row.unexpected)
        EXPECT_EQ(job.output.find(text), std::string::npos) << describe(row) << "\nunexpected: " << text;
      if (render) {
        RenderResult pages = renderPostScript(postScriptOf(job.output));
        EXPECT_TRUE(pages.clean()) << describe(row) << "\n" << pages.messages;
        if (row.pages) {
          EXPECT_EQ(pages.pages.size(), row.pages) << describe(row);
        }
      } else {
        PclJob pcl = readPcl(job.output);
        EXPECT_TRUE(pcl.errors.empty()) << describe(row) << pcl.errors.front();
        EXPECT_EQ(pcl.pages.size(), 3u) << describe(row);
      }
    }
    optionFile("root", queue, "");
  }

  // Every choice of the options, other than the default, is printed by some row.
  static void expectEveryChoicePrinted(const std::string &ppdName, const std::vector<std::string> &options,
                                       const std::vector<Row> &rows) {
    std::set<std::string> printed;
    for (const Row &row : rows)
      for (const std::string &option : row.options) printed.insert(option);
    PpdHandle ppd(ppdOpenFile(shippedPpd(ppdName).c_str()));
    ASSERT_TRUE(ppd);
    for (const std::string &name : options) {
      ppd_option_t *option = ppdFindOption(ppd.get(), name.c_str());
      ASSERT_TRUE(option) << ppdName << " " << name;
      for (int i = 0; i < option->num_choices; ++i) {
        std::string choice = option->choices[i].choice;
        if (choice != option->defchoice) {
          EXPECT_TRUE(printed.count(name + "=" + choice)) << ppdName << ": no row prints " << name << "=" << choice;
        }
      }
    }
  }
};

TEST_F(PpdChoices, ColourModelSheetsReachThePageEngine) {
  // Three one-sided pages. The sheet media code moves out of the setup section and is played
  // back where the sheet goes, so the rendered page count shows each sheet.
  const std::string tray1 = "<</ManualFeed false /MediaPosition 1>>setpagedevice";
  const std::string tray2 = "<</ManualFeed false /MediaPosition 2>>setpagedevice";
  const std::string tray3 = "<</ManualFeed false /MediaPosition 3>>setpagedevice";
  const std::vector<Row> rows = {
      {{"TvCoverModeValue=1", "CvrM=Tray1"}, {"%front cover\n" + tray1}, {}, 3},
      {{"TvCoverModeValue=3", "CvrM=Tray2"}, {"%front cover\n" + tray2}, {}, 3},
      {{"TvCoverModeValue=16", "CvrM=Tray2"}, {"%front cover\n" + tray2}, {}, 4},
      // One-sided: the last page goes on the back cover sheet, with no blank one before it.
      {{"TvCoverModeValue=5", "CvrM=Tray1", "BackCvrM=Tray3"}, {"%front cover\n" + tray1, "%back cover\n" + tray3}, {}, 3},
      {{"TvCoverModeValue=15", "CvrM=Tray1", "BackCvrM=Tray2"}, {"%front cover\n" + tray1, "%back cover\n" + tray2}, {}, 3},
      {{"TvCoverModeValue=32", "BackCvrM=Tray3"}, {"%back cover\n" + tray3}, {}, 5},
      // A printed front cover and, from the dialog's front-and-back state, a blank back cover.
      {{"TvCoverModeValue=1", "TvCovermodeRadioButtonState=2", "BackCvrM=Tray3"}, {"%back cover\n" + tray3}, {}, 4},
      {{"Pins=On", "TvPageinsertValue=0", "TvPageinsertNums=Custom.2", "Pmed=Tray1"},
       {"save\ncurrentpagedevice\n\nmark{\n\n<</ManualFeed false /MediaType (None) /DeferredMediaSelection true >> "
        "setpagedevice\n" + tray1}, {}, 4},
      {{"Pins=On", "TvPageinsertValue=1", "TvPageinsertNums=Custom.2,3", "Pmed=Tray2"}, {tray2}, {}, 3},
      // Two-sided modes: page 1 and a blank back, the inserted sheet, page 3 on a sheet of its own.
      {{"Pins=On", "TvPageinsertValue=2", "TvPageinsertNums=2", "Pmed=Tray3", "Duplex=DuplexNoTumble"}, {tray3}, {}, 5},
      {{"Pins=On", "TvPageinsertValue=3", "TvPageinsertNums=Custom.2", "Duplex=DuplexNoTumble"},
       {"showpage\nsave\ncurrentpagedevice\n"}, {}, 4},
      {{"TvIntLvValue=1", "Tmed=Tray3"}, {tray3}, {}, 6},
      {{"TvIntLvValue=2", "Tmed=Tray2"}, {tray2}, {}, 6},
      // The printer option file wins over the dialog: blank covers front and back.
      {{"TvCoverModeValue=16"}, {}, {}, 5, "daemon", "TvCoverModeValue=32\n"},
  };
  expectEveryChoicePrinted("tavc3520.ppd",
                           {"TvCoverModeValue", "TvCovermodeRadioButtonState", "Pins", "TvPageinsertValue", "TvIntLvValue"},
                           rows);
  printRows("Colour", rows, true);
}

TEST_F(PpdChoices, ColourModelAdjustmentsBecomeThePrinterVariables) {
  const std::vector<Row> rows = {
      // Hue by colour, saturation, lightness and contrast of a colour job.
      {{"Cadj=True", "CaHr=-10", "CaHy=-8", "CaHg=-6", "CaHc=-4", "CaHb=-2", "CaHm=2", "Cast=4", "Cabt=6", "Cact=8"},
       {"@PJL SET THUER=-10.000000\n@PJL SET THUEY=-8.000000\n@PJL SET THUEG=-6.000000\n@PJL SET THUEC=-4.000000\n"
        "@PJL SET THUEB=-2.000000\n@PJL SET THUEM=2.000000\n@PJL SET TSATURATION=4.000000\n"
        "@PJL SET TLIGHTNESS=6.000000\n@PJL SET TCONTRAST=8.000000\n"}},
      {{"Cadj=True", "CaHr=10", "Cast=-10", "Cabt=-10", "Cact=-10"},
       {"@PJL SET THUER=10.000000\n@PJL SET TSATURATION=-10.000000\n@PJL SET TLIGHTNESS=-10.000000\n"
        "@PJL SET TCONTRAST=-10.000000\n"}},
      // A master hue stands for every single hue.
      {{"Cadj=True", "CaHueMaster=10", "CaHr=4"}, {"@PJL SET THUE=10.000000\n"}, {"THUER"}},
      {{"Cadj=True", "CaHueMaster=-10"}, {"@PJL SET THUE=-10.000000\n"}},
      // Switched off, the values stay with the printer.
      {{"Cabt=6"}, {}, {"TLIGHTNESS"}},
      // Colour balance.
      {{"CaColorSpace=1", "CaCR=-10", "CaMG=2", "CaYB=10"},
       {"@PJL SET TRGBLEVELR=-10.000000\n@PJL SET TRGBLEVELG=2.000000\n@PJL SET TRGBLEVELB=10.000000\n"}, {"THUE"}},
      // Monochrome lightness and contrast of a grey job, as a transfer function in the document.
      {{"ColorModel=Gray", "Madj=True", "Malt=-10", "Mact=10"},
       {"%%BeginFeature: *GammaCorrection: (Brightness -100 Contrast 100)"}},
      {{"ColorModel=Gray", "Madj=True", "Malt=4"}, {"%%BeginFeature: *GammaCorrection: (Brightness 40 Contrast 0)"}},
      // The printer option file wins over the dialog.
      {{"Cadj=True", "Cabt=4"}, {"@PJL SET TLIGHTNESS=2.000000\n"}, {"TLIGHTNESS=4"}, 0, "daemon", "fCabt=2\n"},
  };
  expectEveryChoicePrinted("tavc3520.ppd", {"Cadj", "Madj", "CaColorSpace"}, rows);
  printRows("Colour", rows, true);
}

TEST_F(PpdChoices, ColourModelHoldsAPrivateJobUnderTheCodeFromTheDialog) {
  PrintedJob job = cupsd->print("Colour", sampleDocument(), {"TCCollate1=Custom.4711"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  std::string document = postScriptOf(job.output);
  size_t feature = document.find("%%BeginFeature: *CustomTCCollate1 True\n(4711)\n");
  ASSERT_NE(feature, std::string::npos) << document.substr(0, 4000);
  std::string code = document.substr(feature, document.find("%%EndFeature", feature) - feature);
  // What the code hands the page device: a private hold under the code.
  std::string probe = "/setpagedevice { /CollateDetails get dup /HoldKey get print ( ) print dup /HoldType get =only "
                      "( ) print /Hold get =only } def\n" + code;
  ProgramResult gs = runProgram({"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-sDEVICE=nullpage", "-"}, probe});
  EXPECT_EQ(gs.out, "4711 1 1") << gs.err;
  RenderResult pages = renderPostScript(document);
  EXPECT_TRUE(pages.clean()) << pages.messages;
  EXPECT_EQ(pages.pages.size(), 3u);
}

TEST_F(PpdChoices, QueueDefaultsSetWithLpadminReachTheFilter) {
  // As the README has it: "lpadmin -p QUEUE -o NAME-default=VALUE" sets the queue's default.
  ProgramResult set = cupsd->client("lpadmin", {"-p", "Colour", "-o", "Duplex-default=DuplexNoTumble", "-o",
                                                "TvIntLvValue-default=1"});
  ASSERT_EQ(set.status, 0) << set.err;
  PrintedJob job = cupsd->print("Colour", sampleDocument(), {});
  cupsd->client("lpadmin", {"-p", "Colour", "-o", "Duplex-default=None", "-o", "TvIntLvValue-default=Off"});
  ASSERT_EQ(job.state, "completed") << cupsd->errorLog();
  EXPECT_NE(job.output.find("%%BeginFeature: *Duplex DuplexNoTumble\nstatusdict begin true setduplexmode false settumble end\n"),
            std::string::npos);
  EXPECT_EQ(renderPostScript(postScriptOf(job.output)).pages.size(), 6u);

  // Installed hardware is the default of the queue's PPD copy.
  ProgramResult installed = cupsd->client("lpadmin", {"-p", "Colour", "-o", "OptionTray3=False"});
  ASSERT_EQ(installed.status, 0) << installed.err;
  std::string ppd = readFile(cupsd->queuePpd("Colour"));
  cupsd->client("lpadmin", {"-p", "Colour", "-o", "OptionTray3=True"});
  EXPECT_NE(ppd.find("*DefaultOptionTray3: False"), std::string::npos);
}

TEST_F(PpdChoices, RasterModelsSendThePrinterCommandOfEveryChoice) {
  if (!programBuilt("tavfilter_pcl")) GTEST_SKIP() << "tavfilter_pcl is not built";
  const std::vector<Row> finisher = {
      {{"InputSlot=Tray1", "MediaType=Plain", "Stpl=Front", "Scnt=Each1", "Pnch=2Hole", "FldA=Bifold", "FldB=FPInside",
        "FldC=RIGHTL", "FldD=FLD1", "BFpS=FLD2", "TCFeedingEdge=LongEdge", "TCEcoprint=ON", "Colorreprod=ON", "Coll=True",
        "Duplex=DuplexTumble", "Resolution=300dpi", "CaColorSpace=0", "Cabt=-10", "Cact=10"},
       {"!R!PSRC1;EXIT;!R!MTYP1;EXIT;!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!BLFD0;EXIT;!R!BLIO0;EXIT;!R!BLLR L;EXIT;"
        "!R!SBLC1;EXIT;!R!SBLC2;EXIT;!R!STPL1;EXIT;!R!STPC1;EXIT;!R!PNCH2;EXIT;!R!JOBS0,1,2,0;EXIT;",
        "@PJL SET TFEEDEDGE=LONGEDGE\r\n", "@PJL SET ECOPRINT=ON\r\n", "@PJL SET TCOLORPRODUCT=ON\r\n",
        "@PJL SET QTY=1\n", "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n", "@PJL SET RESOLUTION=300\r\n",
        "@PJL SET TLIGHTNESS=-10.000000\n@PJL SET TCONTRAST=10.000000\n"}},
      {{"InputSlot=Tray2", "MediaType=Labels", "Stpl=Rear", "Scnt=Each5", "Pnch=2HoleEUR", "FldA=Trifold",
        "FldB=FPOutside", "FldC=LEFTR", "FldD=FLD3", "BFpS=FLD4", "TCFeedingEdge=ShortEdge", "Colorreprod=OFF",
        "Duplex=DuplexNoTumble", "ColorModel=Black", "CaColorSpace=0", "Cabt=10"},
       {"!R!PSRC2;EXIT;!R!MTYP4;EXIT;!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!BLFD1;EXIT;!R!BLIO1;EXIT;!R!BLLR R;EXIT;"
        "!R!SBLC3;EXIT;!R!SBLC4;EXIT;!R!STPL2;EXIT;!R!STPC5;EXIT;!R!PNCH1;EXIT;",
        "@PJL SET TFEEDEDGE=SHORTEDGE\r\n", "@PJL SET TCOLORPRODUCT=OFF\r\n",
        "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE\r\n", "@PJL SET TLIGHTNESS=10.000000\n"}},
      {{"InputSlot=Tray3", "MediaType=Transparency", "Stpl=Center", "Scnt=Each10", "Pnch=3Hole", "FldD=FLD5", "BFpS=FLD5"},
       {"!R!PSRC3;EXIT;!R!MTYP2;EXIT;!R!OTRY3;EXIT;!R!JOBT;EXIT;!R!SBLC5;EXIT;!R!SBLC5;EXIT;!R!STPL3;EXIT;"
        "!R!STPC10;EXIT;!R!PNCH1;EXIT;"},
       {"TLIGHTNESS"}},
      // A booklet goes out on the short edge, without the finisher's output tray command.
      {{"InputSlot=MPTray", "MediaType=Thick", "Stpl=BookletStitch", "Pnch=4Hole", "TCBooklet=Right", "FldD=FLD2",
        "BFpS=FLD1"},
       {"!R!PSRC99;EXIT;!R!MTYP7;EXIT;!R!JOBT;EXIT;!R!BKLT2;EXIT;!R!SBLC2;EXIT;!R!SBLC1;EXIT;!R!FOLD1;EXIT;"
        "!R!PNCH2;EXIT;",
        "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n"},
       {"OTRY3"}},
      {{"MediaType=Recycled", "TCBooklet=Left", "FldD=FLD4", "BFpS=FLD3"},
       {"!R!PSRC100;EXIT;!R!MTYP6;EXIT;!R!JOBT;EXIT;!R!BKLT1;EXIT;!R!SBLC4;EXIT;!R!SBLC3;EXIT;"}},
  };
  const std::vector<Row> copier = {
      {{"InputSlot=Tray1", "MediaType=Plain", "Stpl=Front", "Pnch=2Hole", "CaColorSpace=0", "Cact=-4"},
       {"!R!PSRC1;EXIT;!R!MTYP1;EXIT;!R!STPL1;EXIT;!R!PNCH2;EXIT;\x1b", "@PJL SET TCONTRAST=-4.000000\n"},
       {"JOBT", "OTRY3"}},
      {{"InputSlot=Tray2", "MediaType=Labels", "Stpl=Rear", "Pnch=4Hole", "TCFeedingEdge=ShortEdge"},
       {"!R!PSRC2;EXIT;!R!MTYP4;EXIT;!R!STPL2;EXIT;!R!PNCH2;EXIT;\x1b", "@PJL SET TFEEDEDGE=SHORTEDGE\r\n"}},
      {{"InputSlot=Tray3", "MediaType=Transparency", "TCFeedingEdge=LongEdge", "TCEcoprint=ON", "Coll=True",
        "Duplex=DuplexNoTumble", "Resolution=300dpi", "ColorModel=Black"},
       {"!R!PSRC3;EXIT;!R!MTYP2;EXIT;\x1b", "@PJL SET ECOPRINT=ON\r\n", "@PJL SET QTY=1\n", "@PJL SET RESOLUTION=300\r\n",
        "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE\r\n"}},
      {{"InputSlot=MPTray", "MediaType=Thick", "Duplex=DuplexTumble"},
       {"!R!PSRC99;EXIT;!R!MTYP7;EXIT;\x1b", "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=SHORTEDGE\r\n"}},
      {{"MediaType=Recycled", "CaColorSpace=0"}, {"!R!PSRC100;EXIT;!R!MTYP6;EXIT;\x1b"}, {"TLIGHTNESS"}},
  };
  expectEveryChoicePrinted("tavm4020.ppd",
                           {"InputSlot", "MediaType", "Stpl", "Scnt", "Pnch", "TCBooklet", "FldA", "FldB", "FldC", "FldD",
                            "BFpS", "TCFeedingEdge", "TCEcoprint", "Colorreprod", "Coll", "Duplex", "Resolution",
                            "ColorModel", "CaColorSpace"},
                           finisher);
  expectEveryChoicePrinted("tavm3540.ppd",
                           {"InputSlot", "MediaType", "Stpl", "Pnch", "TCFeedingEdge", "TCEcoprint", "Coll", "Duplex",
                            "Resolution", "ColorModel", "CaColorSpace"},
                           copier);
  printRows("Finisher", finisher, false);
  printRows("Copier", copier, false);
}

}  // namespace
