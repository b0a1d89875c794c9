// tavfilter with policy checking on, against a real HTTPS policy server and a private system
// bus: the login as the server sees it, every row of the decision table, failed logins,
// missing bus, and the job's login lines and status comments.
#include "support/policy_fixture.h"
#include "support/tavfilter_job.h"

#include <dbus/dbus.h>
#include <gtest/gtest.h>

namespace {

// Standard error must never carry the password or the printer login token.
void expectNoSecrets(const ProgramResult &r) {
  EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(kPasswordToken), std::string::npos) << r.err;
}

// A policy-checked job of user root on the policy fixture PPD.
struct PolicyJob {
  TavfilterJob job;
  // The option file gets the JAS_* lines for this world's server port, with extra placed ahead of
  // them. The bus variable sends the filter to the world's private system bus, not the machine's.
  explicit PolicyJob(const PolicyWorld &world, const std::string &options = "", const std::string &extra = "") {
    job.ppd = fixture("tavolen-policy.ppd");
    job.input = readFile(fixture("policy-job.ps"));
    job.options = options;
    job.optionFile(policyOptionLines(world.server->port(), extra));
    job.env["DBUS_SYSTEM_BUS_ADDRESS"] = world.busEnv();
  }
  ProgramResult run() {
    ProgramResult r = job.run();
    // Every run is checked for secrets before the caller sees the result, whether the job was
    // accepted or refused.
    expectNoSecrets(r);
    return r;
  }
};

// A refused job: status 1, nothing written, nothing left behind.
void expectRefused(const ProgramResult &r, const TavfilterJob &job, const std::string &what) {
  // Status 1 is the refusal status; a crash or any other non-zero status fails here.
  EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
  EXPECT_EQ(r.out, "") << what;
  EXPECT_TRUE(job.leftovers().empty()) << what;
}

TEST(TavfilterPolicy, AcceptedJobLogsInAndCarriesLoginLinesAndStatusComments) {
  // An empty members string gives an answer with no policies, so nothing in the job is adjusted or
  // refused.
  PolicyWorld world("");
  PolicyJob p(world, "TCBooklet=Left", "");
  p.job.copies = "2";
  ProgramResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;

  auto requests = world.server->requests();
  // Exactly one request is expected, since the filter logs in once for the whole job.
  ASSERT_EQ(requests.size(), 1u);
  const RecordedRequest &q = requests[0];
  EXPECT_EQ(q.method, "POST");
  EXPECT_EQ(q.path, "/ws/user_manager/MobileAccess/MobileAccessRestService/loginPost");
  EXPECT_EQ(q.header("Accept"), "text/*");
  EXPECT_EQ(q.header("charsets"), "utf-8");
  EXPECT_EQ(q.header("User-Agent"), "TZX");
  EXPECT_EQ(q.header("Content-Type"), "application/x-www-form-urlencoded");
  // "&", "=", blank and "%" in the password reach the server intact.
  EXPECT_EQ(q.body, "userID=alice.w&userPWD=s3cret%26x%3D1%20%25");

  // The four login lines must stand together and in this order in the header part, so a reordered
  // or inserted line fails the match.
  EXPECT_NE(headerPart(r.out).find("@PJL SET JOBNAME=\"Quarterly report\"\n@PJL SET TLOGINID=\"alice.w\"\n"
                                   "@PJL SET TLOGINPWD=\"tok-7f3a\"\n@PJL SET USERNAME=\"root\"\n"),
            std::string::npos)
      << headerPart(r.out);
  // The per-page block must occur at least twice. The second find starts at first + 1, so it only
  // matches an occurrence after the first one.
  const std::string perPage = "%%!R! CMNT PaperSize=A4; EXIT;\n%%!R! CMNT Page=1,2; EXIT;\n%%PageTrailer\n";
  std::string doc = documentPart(r.out);
  size_t first = doc.find(perPage);
  ASSERT_NE(first, std::string::npos) << doc;
  EXPECT_NE(doc.find(perPage, first + 1), std::string::npos);
  // The status block must follow %%Trailer directly and end with the page count. Jalo is built
  // from the server's actual port, so the test works on whatever port the fixture got.
  const std::string status = "%%!R! CMNT Color=0, Mono=2;  EXIT;\n%%!R! CMNT Jalo=127.0.0.1:" +
                             std::to_string(world.server->port()) +
                             "; EXIT;\n%%!R! CMNT Duplex=SIMPLEX; EXIT;\n%%!R! CMNT Colormode=BLACK_AND_WHITE; EXIT;\n"
                             "%%!R! CMNT Binding=LEFT_RIGHT; EXIT;\n%%!R! CMNT Staple=ON; EXIT;\n"
                             "%%!R! CMNT Booklet=ON; EXIT;\n%%Pages: 2\n";
  EXPECT_NE(doc.find("%%Trailer\n" + status), std::string::npos) << doc;
  // An accepted job sends no bus message, so the message-sent line on standard error and the
  // listener both stay empty.
  EXPECT_EQ(r.err.find("Done sending message"), std::string::npos);
  EXPECT_TRUE(world.listener.messages().empty());
  EXPECT_TRUE(p.job.leftovers().empty());
}

TEST(TavfilterPolicy, PolicyOffMakesNoLoginAndAddsNothing) {
  // This answer would restrict printing, yet JAS_enabled=OFF comes first in the option file, so no
  // request is made and the output carries no login lines or status comments.
  PolicyWorld world("\"JE.MonoPrint\":\"ON\"");
  PolicyJob p(world);
  // This replaces the option file the constructor wrote.
  p.job.optionFile("JAS_enabled=OFF\n" + policyOptionLines(world.server->port()));
  ProgramResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(world.server->requests().empty());
  EXPECT_EQ(r.out.find("TLOGINID"), std::string::npos);
  EXPECT_EQ(r.out.find("!R! CMNT"), std::string::npos);
}

// Each row gives the policy members the server answers with, the option-file lines, the job
// options, and the expected status, bus message and output text.
struct Row {
  const char *name;
  std::string members;     // "Policies" members of the answer
  std::string extra;       // option-file lines ahead of the JAS_* lines
  std::string options;     // job options
  int status;
  std::string message;     // what the user is told ("" for nothing)
  std::string inOutput;    // a text the printed job carries
};

TEST(TavfilterPolicy, DecisionTable) {
  // The rows show three outcomes. With notice the user gets a message naming the refused feature,
  // with blocking the job is refused silently, and with neither the filter adjusts the job to fit
  // the policy.
  const std::string notice = "JAS_notify=OFF\n", blocking = "JAS_blocking=ON\n";
  const std::string colour = "\"JE.FullColorPrint\":\"ON\"", duplex = "\"DR.DuplexRestriction\":\"PV.On\"",
                    eco = "\"DR.EcoPrintRestriction\":\"ON\"";
  const std::vector<Row> rows = {
      {"colour, notice", colour, notice, "ColorModel=CMYK", 1, "\nColor Mode root", ""},
      {"colour, blocking", colour, blocking, "ColorModel=CMYK", 1, "", ""},
      {"colour, adjusted", colour, "", "ColorModel=CMYK", 0, "", "Color=0, Mono=2;  EXIT;\n"},
      {"colour allowed", "", "", "ColorModel=CMYK", 0, "", "%%!R! CMNT Colormode=FULL_COLOR; EXIT;\n"},
      {"simplex, notice", duplex, notice, "Duplex=None", 1, "\nDuplex root", ""},
      {"simplex, blocking", duplex, blocking, "Duplex=None", 1, "", ""},
      {"simplex, adjusted", duplex, "", "Duplex=None", 0, "", "%%!R! CMNT Duplex=DUPLEX; EXIT;\n"},
      {"simplex on Letter is left alone", duplex, notice, "PageSize=Letter", 0, "",
       "%%!R! CMNT Duplex=SIMPLEX; EXIT;\n"},
      {"toner saving off, notice", eco, notice, "Ecop=Off", 1, "\nEcoprint root", ""},
      {"toner saving off, blocking", eco, blocking, "Ecop=Off", 1, "", ""},
      {"toner saving off, adjusted", eco, "", "Ecop=Off", 0, "", "%%BeginFeature: *Ecop On\n"},
      {"toner saving left alone", "", "", "Ecop=Off", 0, "", "%%BeginFeature: *Ecop Off\n<</EconoMode false>>"},
      {"colour and simplex, notice", colour + "," + duplex, notice, "ColorModel=CMYK", 1,
       "\nColor Mode\nDuplex root", ""},
      {"credit used up", "\"Credit_accounting\":\"ON\",\"Credit_minimum\":\"10\",\"Credit_remaining\":\"10\"", "", "",
       1, "Credit root", ""},
      {"credit left", "\"Credit_accounting\":\"ON\",\"Credit_minimum\":\"0\",\"Credit_remaining\":\"10\"", "", "", 0,
       "", ""},
      {"quota blocks printing", "\"Quota_accounting\":\"ON\",\"Disable_Operation_TotalPages\":\"print\"", "", "", 1,
       "Quota root", ""},
      {"colour quota, colour job", "\"Quota_accounting\":\"ON\",\"Disable_Operation_Color\":\"color\"", "",
       "ColorModel=CMYK", 1, "Quota root", ""},
      {"colour quota after switch to mono", colour + ",\"Quota_accounting\":\"ON\",\"Disable_Operation_Color\":\"color\"",
       "", "ColorModel=CMYK", 0, "", "Colormode=BLACK_AND_WHITE"},
      {"print restricted over quota",
       "\"JE.MonoPrint\":\"ON\",\"Quota_accounting\":\"ON\",\"Disable_Operation_TotalPages\":\"print\"", notice, "", 1,
       "Printer root", ""},
  };
  // Each row gets a fresh world with its own server and bus, so requests and messages cannot carry
  // over from one row to the next.
  for (const auto &row : rows) {
    PolicyWorld world(row.members);
    PolicyJob p(world, row.options, row.extra);
    ProgramResult r = p.run();
    if (row.status == 0) {
      EXPECT_EQ(r.status, 0) << row.name << "\n" << r.err;
      // Every accepted row must have logged in, which shows as the password token line in the
      // output.
      EXPECT_NE(r.out.find("@PJL SET TLOGINPWD=\"tok-7f3a\""), std::string::npos) << row.name;
      EXPECT_NE(r.out.find(row.inOutput), std::string::npos) << row.name;
    } else {
      expectRefused(r, p.job, row.name);
    }
    // The listener is asked for the number of messages the row expects: 0 when the message is
    // empty, otherwise 1.
    auto messages = world.listener.messages(row.message.empty() ? 0 : 1);
    if (row.message.empty()) {
      EXPECT_TRUE(messages.empty()) << row.name << ": " << (messages.empty() ? "" : messages[0]);
      EXPECT_EQ(r.err.find("Done sending message"), std::string::npos) << row.name;
    } else {
      // The message must be the only one and must match exactly, including any leading newline and
      // the trailing user name root.
      EXPECT_EQ(messages, std::vector<std::string>{row.message}) << row.name;
      EXPECT_NE(r.err.find("Done sending message\n"), std::string::npos) << row.name;
    }
  }
}

// word is the first word of the user's message. The cases show that a parsed answer can also yield
// Printer.
struct FailedLogin {
  const char *name;
  PolicyServerOptions server;
  std::string extra;
  std::string word;  // "Connection" or "Login"
};

TEST(TavfilterPolicy, FailedLoginsRefuseTheJobAndTellTheUser) {
  const TestCertificates &certs = testCertificates();
  // The explicit length of 20 keeps the embedded NUL bytes, which the pointer-only constructor
  // would stop at.
  std::string garbage("\x89PNG\r\n\x1a\n\0\0>\xff</string", 20);
  // Answers under an error status are still parsed. Only the transport and TLS failures, and an
  // empty server name, are expected to produce Connection.
  const std::vector<FailedLogin> cases = {
      {"HTTP error page", {.body = "<html><body>500 Internal error</body></html>", .status = 500}, "", "Login"},
      {"good JSON under an error status is still parsed", {.body = policyAnswer("\"JE.MonoPrint\":\"ON\""), .status = 403},
       "", "Printer"},
      {"garbage", {.body = garbage}, "", "Login"},
      {"empty answer", {.body = ""}, "", "Login"},
      {"untrusted certificate", {.body = policyAnswer(""), .cert = certs.untrustedCert, .key = certs.untrustedKey}, "",
       "Connection"},
      {"certificate for another host",
       {.body = policyAnswer(""), .cert = certs.otherHostCert, .key = certs.otherHostKey}, "", "Connection"},
      {"server never answers", {.body = policyAnswer(""), .silent = true}, "JAS_timeout=1\n", "Connection"},
      {"connection reset", {.body = policyAnswer(""), .reset = true}, "", "Connection"},
      {"100 MB answer", {.body = std::string(100 << 20, 'x')}, "", "Login"},
      // A usable answer padded past 64 KiB is cut off at the cap, not held whole and obeyed.
      {"usable answer followed by 64 MB", {.body = policyAnswer("") + std::string(64 << 20, ' ')}, "", "Login"},
      {"no server name", {.body = policyAnswer("")}, "JAS_server=\n", "Connection"},
  };
  for (const auto &c : cases) {
    PolicyWorld world(c.server);
    PolicyJob p(world, "", c.extra);
    ProgramResult r = p.run();
    // Every failed login is refused the same way, with status 1, no output and no leftovers.
    expectRefused(r, p.job, c.name);
    // Exactly one message is expected, naming the kind of failure and the user root.
    EXPECT_EQ(world.listener.messages(1), std::vector<std::string>{c.word + " root"}) << c.name;
    // Only the Connection cases are required to show the curl failure line on standard error.
    if (c.word == "Connection") {
      EXPECT_NE(r.err.find("curl_easy_perform() failed: "), std::string::npos) << c.name << r.err;
    }
  }
}

TEST(TavfilterPolicy, ClosedPortIsAConnectionFailure) {
  int port;
  { port = PolicyServer(PolicyServerOptions{policyAnswer("")}).port(); }
  PolicyWorld world("");
  PolicyJob p(world);
  // The option file now points at that dead port instead of the world's server.
  p.job.optionFile(policyOptionLines(port));
  ProgramResult r = p.run();
  // A dead port counts as a connection failure, not a login failure.
  expectRefused(r, p.job, "closed port");
  EXPECT_EQ(world.listener.messages(1), std::vector<std::string>{"Connection root"});
}

TEST(TavfilterPolicy, AnswerInPiecesIsJoined) {
  // With pieces set, the fixture delivers the answer in six parts, and the filter must join them
  // to parse it and log in.
  PolicyWorld world(PolicyServerOptions{.body = policyAnswer("\"JE.FullColorPrint\":\"OFF\""), .pieces = 6});
  PolicyJob p(world);
  ProgramResult r = p.run();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("@PJL SET TLOGINPWD=\"tok-7f3a\"\n"), std::string::npos);
}

TEST(TavfilterPolicy, WithoutABusARefusalWithMessageStillEndsCleanly) {
  PolicyWorld world("\"JE.MonoPrint\":\"ON\"");
  PolicyJob p(world);
  // The bus address names a socket path in the job directory that nothing listens on.
  p.job.env["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + p.job.dir.file("no-bus");
  ProgramResult r = p.run();
  // The refusal still ends cleanly, with status 1, no output and no leftovers.
  expectRefused(r, p.job, "no bus");
  // The reason reaches the scheduler before the missing bus ends the filter.
  EXPECT_TRUE(r.err.starts_with("ERROR: The print policy refuses this job: printing on this printer is not allowed\n"
                                "Connection Error (")) << r.err;
}

TEST(TavfilterPolicy, FilterNameOwnedByAnotherProcessEndsTheJob) {
  PolicyWorld world("\"JE.MonoPrint\":\"ON\"");
  // Another connection takes the filter's bus name first, using DBUS_NAME_FLAG_DO_NOT_QUEUE,
  // before the job starts.
  MessageListener squatter(world.bus.address(), "com.tavolen.filter", DBUS_NAME_FLAG_DO_NOT_QUEUE);
  PolicyJob p(world);
  ProgramResult r = p.run();
  // Losing the name still ends as a plain refusal.
  expectRefused(r, p.job, "name owned");
  // The filter ends without sending, so neither the message-sent line nor a listener message
  // appears.
  EXPECT_EQ(r.err.find("Done sending message"), std::string::npos);
  EXPECT_TRUE(world.listener.messages().empty());
}

}  // namespace
