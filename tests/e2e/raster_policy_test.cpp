// tavfilter_pcl with policy checking on, against a real HTTPS policy server and a private system
// bus: its column of the decision table, the login lines and the status comments of the job.
#include "support/pcl_filter_job.h"
#include "support/policy_fixture.h"
#include "support/raster_stream.h"
#include "support/started_program.h"

#include <csignal>

#include <gtest/gtest.h>

namespace {

// One small colour A4 page.
std::string colourPage() {
  cups_page_header2_t h = rasterHeader(16, 4, CUPS_CSPACE_RGB, 8, 600, 595, 842);
  return writeRasterStream({blankPage(h)});
}

// Builds a tavfilter_pcl job that talks to this world's policy server and private bus; every test
// except the cancel test runs it through run(), so each of them also checks that no secret leaks.
struct RasterPolicyJob {
  PclFilterJob job;
  RasterPolicyJob(const PolicyWorld &world, const std::string &options, const std::string &extra = "") {
    job.input = colourPage();
    job.options = options;
    // Policy settings go into the printer option file, aimed at this world's server port. Lines in
    // extra, such as JAS_timeout=120, are passed along with them.
    job.optionFile(policyOptionLines(world.server->port(), extra));
    // Status messages go to the world's own bus, where world.listener reads them, instead of the
    // host's system bus.
    job.env["DBUS_SYSTEM_BUS_ADDRESS"] = world.busEnv();
  }
  ProgramResult run() const {
    ProgramResult r = job.run();
    // The plain password sent to the server and kPasswordToken must never appear on stderr,
    // whether the job prints or is refused.
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(kPasswordToken), std::string::npos) << r.err;
    return r;
  }
};

TEST(RasterPolicy, CancelledWhileTheServerKeepsItWaiting) {
  // The scheduler's SIGTERM ends the wait: status 0, not death by the signal, and nothing sent.
  PolicyWorld world(PolicyServerOptions{.body = policyAnswer(""), .silent = true});
  // A 120 s timeout is far beyond the 5 s bound checked below, so a quick exit can only come from
  // SIGTERM.
  RasterPolicyJob job(world, "", "JAS_timeout=120\n");
  StartedProgram filter(job.job.command());
  ASSERT_TRUE(filter.writeInput(job.job.input));
  filter.closeInput();
  // The signal is sent only after the silent server holds the one request, so it lands during the
  // wait for an answer.
  ASSERT_TRUE(eventually([&] { return world.server->requests().size() == 1; }));
  filter.signal(SIGTERM);
  StartedResult r = filter.wait(60, true);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(r.waited, std::chrono::seconds(5));
  EXPECT_EQ(r.out.find("\x1b*r"), std::string::npos);  // no page
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
  // A cancelled job is not a refusal, so no status message goes out.
  EXPECT_TRUE(world.listener.messages(0, 0).empty());
}

TEST(RasterPolicy, AcceptedJobCarriesLoginLinesAndStatusComments) {
  PolicyWorld world("");
  RasterPolicyJob p(world, "ColorModel=RGB Duplex=DuplexTumble Booklet=Left Staple=Front Punch=2HoleEUR "
                           "PageSize=Letter MediaType=transparency");
  ProgramResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(world.server->requests().size(), 1u);
  // The password is form-encoded: '&' becomes %26, '=' becomes %3D, ' ' becomes %20 and '%'
  // becomes %25, so the field separators stay unambiguous.
  EXPECT_EQ(world.server->requests()[0].body, "userID=alice.w&userPWD=s3cret%26x%3D1%20%25");
  // TLOGINPWD carries tok-7f3a, not the password the server was sent.
  EXPECT_NE(r.out.find("@PJL COMMENT Version 1.0\r\n@PJL SET TLOGINID=\"alice.w\"\n@PJL SET TLOGINPWD=\"tok-7f3a\"\n"
                       "@PJL JOB NAME=\"Scan\"\n"),
            std::string::npos)
      << r.out.substr(0, 400);
  // Each option yields one CMNT after ENTER LANGUAGE and before PSRC. For example, DuplexTumble
  // gives Binding=TOP, Staple=Front gives UPPER_LEFT and Punch=2HoleEUR gives TWO.
  EXPECT_NE(r.out.find("@PJL ENTER LANGUAGE=PCL\r\n\x1b" "E!R! CMNT Jalo=127.0.0.1; EXIT;"
                       "!R! CMNT Colormode=FULL_COLOR; EXIT;!R! CMNT Binding=TOP; EXIT;"
                       "!R! CMNT Booklet=LEFT_EDGE; EXIT;!R! CMNT Staple=UPPER_LEFT; EXIT;"
                       "!R! CMNT Punch=TWO; EXIT;!R! CMNT Paper=LETTER; EXIT;"
                       "!R! CMNT MediaType=TRANSPARENCY; EXIT;!R!PSRC"),
            std::string::npos);
  // An accepted job sends no status message.
  EXPECT_TRUE(world.listener.messages().empty());
}

TEST(RasterPolicy, PolicyOffMakesNoLoginAndAddsNothing) {
  PolicyWorld world("\"JE.MonoPrint\":\"ON\"");
  RasterPolicyJob p(world, "ColorModel=RGB");
  // The server's answer would restrict colour, but JAS_enabled=off, placed ahead of the same
  // policy lines, means the server is never asked.
  p.job.optionFile("JAS_enabled=off\n" + policyOptionLines(world.server->port()));
  ProgramResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(world.server->requests().empty());
  EXPECT_EQ(r.out.find("TLOGIN"), std::string::npos);
  EXPECT_EQ(r.out.find("CMNT"), std::string::npos);
}

// Fields: members are the server answer's entries, extra the option-file lines, options the job's
// options. An empty message means no bus message is expected; inOutput is checked only when prints
// is true.
struct Row {
  const char *name;
  std::string members, extra, options;
  bool prints;
  std::string message;
  std::string inOutput;
};

TEST(RasterPolicy, DecisionTable) {
  const std::string notice = "JAS_notify=OFF\n", blocking = "JAS_blocking=ON\n";
  const std::string colour = "\"JE.FullColorPrint\":\"ON\"", duplex = "\"DR.DuplexRestriction\":\"ON\"";
  const std::vector<Row> rows = {
      // Rendered pages cannot turn monochrome: a colour job is refused whatever the switches.
      {"colour, notice", colour, notice, "ColorModel=RGB", false, "\nColor Mode alice", ""},
      {"colour, blocking", colour, blocking, "ColorModel=RGB", false, "\nColor Mode alice", ""},
      {"colour, neither", colour, "", "ColorModel=RGB", false, "\nColor Mode alice", ""},
      {"grey job", colour, notice, "ColorModel=Gray", true, "", "Colormode=BLACK_AND_WHITE"},
      {"simplex, notice", duplex, notice, "Duplex=None", false, "\nDuplex alice", ""},
      {"simplex, blocking", duplex, blocking, "Duplex=None", false, "", ""},
      {"simplex, adjusted", duplex, "", "Duplex=None", true, "",
       "@PJL SET DUPLEX=ON\r\n@PJL SET BINDING=LONGEDGE\r\n"},
      {"toner saving is not checked", "\"DR.EcoPrintRestriction\":\"ON\"", notice, "TCEcoprint=OFF", true, "",
       "@PJL SET ECOPRINT=OFF\r\n"},
      {"colour and simplex", colour + "," + duplex, notice, "ColorModel=RGB Duplex=None", false,
       "\nColor Mode\nDuplex alice", ""},
      {"credit used up", "\"Credit_accounting\":\"ON\"", "", "", false, "Credit alice", ""},
      {"colour quota", "\"Quota_accounting\":\"ON\",\"Disable_Operation_Color\":\"color\"", "", "ColorModel=RGB",
       false, "Quota alice", ""},
      {"printer over quota",
       "\"JE.MonoPrint\":\"PV.On\",\"Quota_accounting\":\"ON\",\"Disable_Operation_TotalPages\":\"print\"", "", "",
       false, "Printer alice", ""},
  };
  // Each row gets a fresh world, so the server's requests and the listener's messages never carry
  // over between rows.
  for (const auto &row : rows) {
    PolicyWorld world(row.members);
    RasterPolicyJob p(world, row.options, row.extra);
    ProgramResult r = p.run();
    if (row.prints) {
      EXPECT_EQ(r.status, 0) << row.name << "\n" << r.err;
      EXPECT_NE(r.out.find(row.inOutput), std::string::npos) << row.name;
    } else {
      // A refused job writes nothing, and its last stderr line is the stop warning. For example,
      // "simplex, blocking" is refused yet sends no bus message.
      EXPECT_EQ(r.status, 1) << row.name;
      EXPECT_EQ(r.out, "") << row.name;
      EXPECT_TRUE(r.err.ends_with("WARNING: JAS settings have stopped printing\n")) << row.name << r.err;
    }
    // One message is awaited when the row expects one, none otherwise.
    auto messages = world.listener.messages(row.message.empty() ? 0 : 1);
    if (row.message.empty()) {
      EXPECT_TRUE(messages.empty()) << row.name;
    } else {
      // Exactly one message, listing every cause: "colour and simplex" yields the single "\nColor
      // Mode\nDuplex alice".
      EXPECT_EQ(messages, std::vector<std::string>{row.message}) << row.name;
    }
  }
}

TEST(RasterPolicy, BrokenServersRefuseTheJob) {
  struct Case {
    const char *name;
    PolicyServerOptions server;
    std::string extra;
    std::string word;
  };
  // Failures before a usable answer report "Connection", unusable answers "Login". The garbage
  // body is given its length of 20 explicitly so its embedded NUL bytes are kept. 100 << 20 gives
  // 104857600 bytes.
  const std::vector<Case> cases = {
      {"connection reset", {.body = policyAnswer(""), .reset = true}, "", "Connection"},
      {"garbage", {.body = std::string("\x89PNG\r\n\x1a\n\0\0>\xff</string", 20)}, "", "Login"},
      {"100 MB answer", {.body = std::string(100 << 20, 'x')}, "", "Login"},
      {"server never answers", {.body = policyAnswer(""), .silent = true}, "JAS_timeout=1\n", "Connection"},
  };
  for (const Case &c : cases) {
    PolicyWorld world(c.server);
    RasterPolicyJob p(world, "", c.extra);
    ProgramResult r = p.run();
    EXPECT_EQ(r.status, 1) << c.name << "\n" << r.err;
    // Even the 100 MB answer and the silent server must end the filter by exit status 1, not by a
    // signal.
    EXPECT_EQ(r.signal, 0) << c.name;
    EXPECT_EQ(r.out, "") << c.name;
    EXPECT_NE(r.err.find("WARNING: JAS settings have stopped printing\n"), std::string::npos) << c.name << r.err;
    EXPECT_EQ(world.listener.messages(1), std::vector<std::string>{c.word + " alice"}) << c.name;
  }
}

TEST(RasterPolicy, FailedLoginAndMissingBusRefuseTheJob) {
  const TestCertificates &certs = testCertificates();
  {
    // A server with an untrusted certificate fails the TLS handshake, so curl reports the error
    // and the job is refused as a connection failure.
    PolicyWorld world(PolicyServerOptions{.body = policyAnswer(""), .cert = certs.untrustedCert,
                                          .key = certs.untrustedKey});
    RasterPolicyJob p(world, "");
    ProgramResult r = p.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("curl_easy_perform() failed: "), std::string::npos) << r.err;
    EXPECT_EQ(world.listener.messages(1), std::vector<std::string>{"Connection alice"});
  }
  {
    PolicyWorld world(PolicyServerOptions{.body = "<html>Service Unavailable</html>", .status = 503});
    RasterPolicyJob p(world, "");
    // The bus address names a socket that does not exist in the scratch directory, so the 503
    // refusal cannot be announced and only stderr is checked.
    p.job.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + p.job.dir.file("no-bus");
    ProgramResult r = p.run();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Connection Error ("), std::string::npos) << r.err;
  }
}

}  // namespace
