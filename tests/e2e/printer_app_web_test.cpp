// The application's own "Add Printer" web page, used as an administrator uses it: fetched and
// posted through the local socket with curl, the new printer then printing to its device.
#include "support/pcl_reader.h"
#include "support/printer_app.h"
#include "support/socket_printer.h"
#include "support/started_program.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

// Holds a reply split three ways: the HTTP code as text, the redirect target from curl's write-out
// line (empty when there is none), and everything before that line as the body.
struct Page {
  std::string status, location, body;
};

// A request to the server's local socket; form fields are sent URL-encoded as a browser does.
Page webRequest(const PrinterApp &app, const std::vector<std::pair<std::string, std::string>> &form = {}) {
  // -w makes curl print one more line after the body, "<code> <redirect_url>". Giving any
  // --data-urlencode field turns the request into a POST, so calling this with no form fetches the
  // page and calling it with fields submits it.
  ProgramRun run{"/usr/bin/curl",
                 {"curl", "-s", "--max-time", "60", "--unix-socket", app.socketPath(), "-w",
                  "\n%{http_code} %{redirect_url}"}};
  for (const auto &[name, value] : form) {
    run.args.push_back("--data-urlencode");
    run.args.push_back(name + "=" + value);
  }
  run.args.push_back("http://localhost/addprinter");
  ProgramResult r = runProgram(run);
  Page page;
  size_t end = r.out.rfind('\n');
  if (end == std::string::npos) return page;
  page.body = r.out.substr(0, end);
  std::string tail = r.out.substr(end + 1);
  page.status = tail.substr(0, tail.find(' '));
  // Location is taken only when a space follows the code. A page with no redirect leaves an empty
  // string after the space.
  if (tail.find(' ') != std::string::npos) page.location = tail.substr(tail.find(' ') + 1);
  return page;
}

// Finds the hidden "session" field's value in the form page. The result is empty when the field is
// absent, which the test asserts against before posting.
std::string sessionToken(const std::string &body) {
  std::smatch match;
  static const std::regex session("name=\"session\" value=\"([^\"]+)\"");
  return std::regex_search(body, match, session) ? match[1].str() : "";
}

TEST(PrinterAppWeb, AdministratorAddsANetworkPrinterThatThenPrints) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  PrinterApp app;
  ASSERT_TRUE(app.running());
  SocketPrinter device;

  Page form = webRequest(app);
  ASSERT_EQ(form.status, "200") << form.body << app.log();
  // Each of the three drivers and the "socket" device must appear as an option value on the form.
  for (const char *driver : {"value=\"tavc3520\"", "value=\"tavm4020\"", "value=\"tavm3540\"", "value=\"socket\""})
    EXPECT_NE(form.body.find(driver), std::string::npos) << driver << "\n" << form.body;
  std::string session = sessionToken(form.body);
  ASSERT_FALSE(session.empty()) << form.body;

  // Strips the scheme so the hostname field gets host and port as an administrator would type
  // them.
  std::string address = device.uri().substr(std::string("socket://").size());
  Page added = webRequest(app, {{"session", session},
                                {"printer_name", "Web"},
                                {"device_uri", "socket"},
                                {"hostname", address},
                                {"driver_name", "tavm4020"}});
  // A successful add answers with a redirect (302), not a page. Its target must name the new
  // printer.
  ASSERT_EQ(added.status, "302") << added.body << app.log();
  EXPECT_NE(added.location.find("/Web"), std::string::npos) << added.location;
  ProgramResult listed = app.command({"printers"});
  EXPECT_NE(listed.out.find("Web"), std::string::npos) << listed.out << listed.err;

  PrinterApp::Job job = app.print("Web", app.greyBlockJpeg(), "image/jpeg", {});
  ASSERT_EQ(job.state, "completed") << job.message << app.log();
  // A 60-second limit on the wait: the JPEG must reach the device and decode as exactly one PCL
  // page.
  ASSERT_TRUE(eventually([&] { return readPcl(device.received()).pages.size() == 1; }, 60)) << device.received().size();

  // Refused forms add nothing and say why.
  struct Refused {
    std::vector<std::pair<std::string, std::string>> form;
    const char *reason;
  };
  // Each case changes one field of the accepted form: a forged session, a driver not offered, a
  // hostname with a path and query, port 99999, a device that is not "socket", and the name "Web"
  // that was just added.
  const std::vector<Refused> refused = {
      {{{"session", "forged"}, {"printer_name", "Forged"}, {"device_uri", "socket"}, {"hostname", address},
        {"driver_name", "tavm4020"}},
       "Invalid form submission."},
      {{{"session", session}, {"printer_name", "Other"}, {"device_uri", "socket"}, {"hostname", address},
        {"driver_name", "lpd-raw"}},
       "Please choose a driver."},
      {{{"session", session}, {"printer_name", "Other"}, {"device_uri", "socket"},
        {"hostname", "127.0.0.1/ipp?x=1"}, {"driver_name", "tavm4020"}},
       "Please enter a hostname or IP address for the printer."},
      {{{"session", session}, {"printer_name", "Other"}, {"device_uri", "socket"}, {"hostname", "127.0.0.1:99999"},
        {"driver_name", "tavm4020"}},
       "Bad port number."},
      {{{"session", session}, {"printer_name", "Other"}, {"device_uri", "file:///etc/passwd"},
        {"driver_name", "tavm4020"}},
       "Please choose a device."},
      {{{"session", session}, {"printer_name", "Web"}, {"device_uri", "socket"}, {"hostname", address},
        {"driver_name", "tavc3520"}},
       "A printer with that name already exists."},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.reason);
    Page page = webRequest(app, r.form);
    // A refusal shows the form again with status 200 and the message, where the accepted form gave
    // a 302.
    EXPECT_EQ(page.status, "200") << page.body;
    EXPECT_NE(page.body.find(r.reason), std::string::npos) << page.body;
  }
  listed = app.command({"printers"});
  // After all refusals, neither refused name is listed, and the server still answers.
  for (const char *name : {"Forged", "Other"}) EXPECT_EQ(listed.out.find(name), std::string::npos) << listed.out;
  EXPECT_TRUE(app.answering()) << app.deathReport();
}

}  // namespace
