// The colour model in tavolen-printer-app, reached the two ways a user prints to it: raw IPP and
// the "submit" sub-command. Each vendor attribute must reach its own option only: a code or an
// account number never becomes the watermark text. "submit" sends the jobs as the user who typed
// it (the one who ran sudo, under sudo) and maps "-o" as lp does.
#include "support/ghostscript_render.h"
#include "support/printer_app.h"
#include "support/tavfilter_job.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A user of the machine's own for these jobs: a custom watermark text counts for known users only.
constexpr char kUser[] = "tavsubmit";

// The texts the document defines as its watermark, in order; the last one is printed.
std::vector<std::string> watermarkTexts(const std::string &document) {
  std::vector<std::string> texts;
  static const std::regex definition(R"(/WMTEXT \(((?:[^)\\]|\\.)*)\) def)");
  for (auto it = std::sregex_iterator(document.begin(), document.end(), definition); it != std::sregex_iterator(); ++it)
    texts.push_back((*it)[1]);
  return texts;
}

class PrinterAppSubmit : public ::testing::Test {
 protected:
  static inline PrinterApp *app = nullptr;
  static inline ScratchDir *inputs = nullptr;
  static inline std::string page;
  static inline bool addedUser = false;

  static void SetUpTestSuite() {
    if (!printerAppBuilt() || getuid() != 0) return;
    if (!getpwnam(kUser))
      addedUser = runProgram({"/usr/sbin/useradd", {"useradd", "-M", "-N", "-s", "/usr/sbin/nologin", kUser}}).status == 0;
    inputs = new ScratchDir;
    chmod(inputs->path.c_str(), 0755);
    app = new PrinterApp({{"TAVOLEN_OPTION_ROOT", inputs->file("options")},
                          {"TAVOLEN_CREDENTIALS", std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"}});
    if (!app->running()) return;
    app->addPrinter("Colour", "tavc3520");
    app->addPrinter("Finisher", "tavm4020");
    page = app->greyBlockJpeg();
  }
  static void TearDownTestSuite() {
    delete app;
    delete inputs;
    app = nullptr;
    if (addedUser) runProgram({"/usr/sbin/userdel", {"userdel", kUser}});
  }
  void SetUp() override {
    if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
    if (getuid() != 0 || !getpwnam(kUser)) GTEST_SKIP() << "needs root and useradd";
    ASSERT_TRUE(app && app->running());
  }

  // Prints the page with "submit" as root under sudo for kUser; the job as it ended.
  static PrinterApp::Job submitAsUser(const std::vector<std::string> &options, const std::string &printer = "Colour") {
    std::vector<std::string> args = {"submit", "-d", printer};
    for (const std::string &option : options) args.insert(args.end(), {"-o", option});
    args.push_back(page);
    ProgramResult r = app->command(args, {{"SUDO_USER", kUser}});
    PrinterApp::Job job;
    job.submitted = r.out + r.err;
    std::smatch id;
    if (r.status != 0 || !std::regex_search(r.out, id, std::regex(printer + R"(-(\d+))"))) return job;
    job.id = std::stoi(id[1]);
    return app->waitFor(printer, job, kUser);
  }
};

// Every vendor attribute (and the standard account attribute) in one job, and each watermark
// attribute alone, with the watermark off, asked for by the job, and the printer's default;
// through raw IPP and through "submit". (One job carries them all: the watermark text must win
// over every code and number that could follow it.)
TEST_F(PrinterAppSubmit, EachVendorAttributeLeavesTheWatermarkItsOwnText) {
  struct Attributes {
    std::vector<std::string> ipp;      // as ipptool ATTR lines
    std::vector<std::string> options;  // as "submit -o" takes them
    const char *ownText = nullptr;     // the watermark they ask for themselves, if any
  };
  const std::vector<Attributes> attributes = {
      {{"keyword tavolen-watermark confidential"}, {"tavolen-watermark=confidential"}, "CONFIDENTIAL"},
      {{"text tavolen-watermark-text \"Top Secret\""}, {"tavolen-watermark-text='Top Secret'"}, "Top Secret"},
      {{"keyword tavolen-covers front-printed-outside", "keyword tavolen-cover-source tray-2",
        "text tavolen-insert-pages 2", "keyword tavolen-insert-kind printed-front", "keyword tavolen-insert-source tray-2",
        "keyword tavolen-interleave blank-sheet", "keyword tavolen-interleave-source tray-2",
        "integer tavolen-color-lightness 2", "integer tavolen-color-contrast 2", "integer tavolen-color-saturation 2",
        "integer tavolen-gray-lightness 2", "integer tavolen-gray-contrast 2", "text tavolen-access-code 4711",
        "text tavolen-account-id 1200", "name job-account-id 1200"},
       {"tavolen-covers=front-printed-outside", "tavolen-cover-source=tray-2", "tavolen-insert-pages=2",
        "tavolen-insert-kind=printed-front", "tavolen-insert-source=tray-2", "tavolen-interleave=blank-sheet",
        "tavolen-interleave-source=tray-2", "tavolen-color-lightness=2", "tavolen-color-contrast=2",
        "tavolen-color-saturation=2", "tavolen-gray-lightness=2", "tavolen-gray-contrast=2",
        "tavolen-access-code=4711", "tavolen-account-id=1200", "job-account-id=1200"}},
  };
  struct State {
    const char *name;
    const char *jobWatermark;      // the job's tavolen-watermark, or none
    const char *printerDefault;    // tavolen-watermark-default
    const char *printed;           // the standard text it prints, or none
  };
  const std::vector<State> states = {
      {"no watermark", nullptr, "none", nullptr},
      {"the job asks for one", "draft", "none", "DRAFT"},
      {"the printer's default", nullptr, "final", "FINAL"},
  };
  for (const State &state : states) {
    ProgramResult r = app->setDefaults("Colour", {std::string("ATTR keyword tavolen-watermark-default ") + state.printerDefault});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    for (const Attributes &attribute : attributes) {
      // A job cannot ask for two watermarks: the attribute's own is the job's choice.
      if (attribute.ownText && state.jobWatermark) continue;
      const char *expected = attribute.ownText ? attribute.ownText : state.printed;
      for (bool throughSubmit : {false, true}) {
        SCOPED_TRACE(std::string(state.name) + ", " + attribute.options.front() + (throughSubmit ? ", submit" : ", IPP"));
        app->clearOutput("Colour");
        PrinterApp::Job job;
        if (throughSubmit) {
          std::vector<std::string> options = attribute.options;
          if (state.jobWatermark) options.push_back(std::string("tavolen-watermark=") + state.jobWatermark);
          job = submitAsUser(options);
        } else {
          std::vector<std::string> ipp;
          for (const std::string &line : attribute.ipp) ipp.push_back("ATTR " + line);
          if (state.jobWatermark) ipp.push_back(std::string("ATTR keyword tavolen-watermark ") + state.jobWatermark);
          job = app->print("Colour", page, "image/jpeg", ipp, kUser);
        }
        ASSERT_EQ(job.state, "completed") << job.submitted << job.message;
        std::string document = postScriptOf(app->output("Colour"));
        std::vector<std::string> texts = watermarkTexts(document);
        if (!expected) {
          EXPECT_TRUE(texts.empty()) << texts.front();
          continue;
        }
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), expected);
        for (const std::string &text : texts) EXPECT_TRUE(text.find("4711") == std::string::npos && text.find("1200") == std::string::npos) << text;
      }
    }
  }
  ASSERT_EQ(app->setDefaults("Colour", {"ATTR keyword tavolen-watermark-default none"}).status, 0);
}

// "submit" under sudo: the job is the user's, held under the code she gave and charged to her
// account (colour model), stapled whichever way lp would have named the staple (finisher).
TEST_F(PrinterAppSubmit, SubmitUnderSudoPrintsAsTheUserWithHerCodeStapleAndAccount) {
  app->clearOutput("Colour");
  PrinterApp::Job job = submitAsUser({"tavolen-access-code=4711", "job-account-id=1200"});
  ASSERT_EQ(job.state, "completed") << job.submitted << job.message;
  std::string output = app->output("Colour");
  EXPECT_NE(output.find(std::string("@PJL SET USERNAME=\"") + kUser + "\""), std::string::npos) << output.substr(0, 600);
  std::string document = postScriptOf(output);
  EXPECT_NE(document.find("%%BeginFeature: *CustomTCCollate1 True\n(4711)\n"), std::string::npos);
  EXPECT_NE(document.find("/Hold 1 put /HoldType 1 put"), std::string::npos);
  EXPECT_NE(document.find("(1200) statusdict /setmanagementnumber get exec"), std::string::npos);

  for (const char *staple : {"finishings=staple", "finishings=4", "finishing-template=staple"}) {
    SCOPED_TRACE(staple);
    app->clearOutput("Finisher");
    job = submitAsUser({staple, "job-account-id=1200"}, "Finisher");
    ASSERT_EQ(job.state, "completed") << job.submitted << job.message;
    output = app->output("Finisher");
    EXPECT_NE(output.find(std::string("@PJL SET USERNAME=\"") + kUser + "\""), std::string::npos) << output.substr(0, 600);
    EXPECT_NE(output.find("!R!STPL1;EXIT;"), std::string::npos);
    EXPECT_NE(output.find("@PJL SET TJOBMANAGERCODE=\"1200\""), std::string::npos);
  }
}

// Without sudo the job is the real user's: root's command does not become lp's job.
TEST_F(PrinterAppSubmit, SubmitWithoutSudoPrintsAsTheRealUser) {
  app->clearOutput("Colour");
  ProgramResult r = app->command({"submit", "-d", "Colour", page}, {});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  std::smatch id;
  ASSERT_TRUE(std::regex_search(r.out, id, std::regex(R"(Colour-(\d+))"))) << r.out;
  PrinterApp::Job job;
  job.id = std::stoi(id[1]);
  job = app->waitFor("Colour", job, "root");
  ASSERT_EQ(job.state, "completed") << job.message;
  EXPECT_NE(app->output("Colour").find("@PJL SET USERNAME=\"root\""), std::string::npos);
}

// A mailbox whose stored password does not decrypt: the job is refused with the reason, through
// the PPD queue's filter and through the application alike, never stored with an empty password.
TEST_F(PrinterAppSubmit, AMailboxPasswordThatDoesNotDecryptRefusesTheJob) {
  const std::string options = "CustomBox=5\nCustomBoxPassword=0123456789abcdef\n";
  TavfilterJob filter;
  filter.queue = "Colour";
  filter.input = readFile(std::string(TAV_SOURCE_DIR) + "/samples/report-pstops.ps");
  filter.optionFile(options);
  ProgramResult r = filter.run();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("ERROR: The mailbox password stored for the user cannot be decrypted"), std::string::npos) << r.err;

  std::string file = inputs->write(std::string("options/") + kUser + "/Colour.cfg", options);
  chmod(inputs->file("options").c_str(), 0755);
  chmod(inputs->file(std::string("options/") + kUser).c_str(), 0755);
  chmod(file.c_str(), 0644);
  app->clearOutput("Colour");
  PrinterApp::Job job = app->print("Colour", page, "image/jpeg", {}, kUser);
  unlink(file.c_str());
  EXPECT_EQ(job.state, "aborted");
  EXPECT_NE(job.message.find("mailbox password"), std::string::npos) << job.message;
  EXPECT_EQ(app->output("Colour").find("TUSERBOX"), std::string::npos);
}

}  // namespace
