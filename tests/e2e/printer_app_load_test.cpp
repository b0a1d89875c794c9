// The application as an office print server: three printers on socket devices, nine clients
// sending at once, then a change, a kill -9 three seconds later and a restart. Every accepted
// job reaches its printer exactly once, queued jobs in the order they were accepted there, and
// ends in the state that matches what the printer received; nothing hangs; the change and the
// jobs' states survive the kill.
#include "support/printer_app.h"
#include "support/socket_printer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <map>
#include <sys/stat.h>
#include <mutex>
#include <regex>
#include <thread>
#include <unistd.h>

namespace {

// Requests a client gives up on: a hung server fails the test instead of holding it.
const int kRequestSeconds = 40;

struct Submitted {
  int id = 0;
  std::string name;
};

struct Document {
  std::string file, format;
  std::vector<std::string> attributes;
};

ProgramResult request(const PrinterApp &app, const std::string &printer, const std::string &text,
                      int seconds = kRequestSeconds) {
  std::string path = app.dir().write("tests/" + std::to_string(std::hash<std::string>{}(text)) + "-" +
                                         std::to_string(gettid()) + ".test",
                                     text);
  ProgramRun run{"/usr/bin/ipptool", {"ipptool", "-tv", "-T", std::to_string(seconds), app.uri(printer), path}};
  run.env["HOME"] = app.dir().path;
  run.timeoutSeconds = seconds + 5;
  return runProgram(run);
}

const std::string kOperationHead =
    " GROUP operation-attributes-tag\n ATTR charset attributes-charset utf-8\n"
    " ATTR naturalLanguage attributes-natural-language en\n ATTR uri printer-uri $uri\n"
    " ATTR name requesting-user-name \"alice\"\n";

// One client: its documents one after the other. Every one must be accepted at once: raster
// too is queued, never refused as busy or not accepting. Returns the jobs accepted; failure tells
// why one was not.
std::vector<Submitted> runClient(const PrinterApp &app, const std::string &printer, const std::string &client,
                                 const Document &document, int jobs, std::string &failure) {
  std::vector<Submitted> accepted;
  for (int k = 0; k < jobs; ++k) {
    std::string name = printer + "-" + client + "-" + std::to_string(k);
    std::string text = "{\n OPERATION Print-Job\n" + kOperationHead + " ATTR name job-name \"" + name +
                       "\"\n ATTR mimeMediaType document-format \"" + document.format +
                       "\"\n GROUP job-attributes-tag\n";
    for (const std::string &attribute : document.attributes) text += " " + attribute + "\n";
    text += " FILE \"" + document.file +
            "\"\n STATUS successful-ok\n STATUS successful-ok-ignored-or-substituted-attributes\n EXPECT job-id\n}\n";
    ProgramResult r = request(app, printer, text);
    std::smatch id;
    if (r.status != 0 || !std::regex_search(r.out, id, std::regex(R"(job-id \(integer\) = (\d+))"))) {
      failure = name + ": " + (r.signal ? "no answer within " + std::to_string(kRequestSeconds) + " s" : r.out + r.err);
      return accepted;
    }
    accepted.push_back({std::stoi(id[1]), name});
  }
  return accepted;
}

std::string jobState(const PrinterApp &app, const std::string &printer, int id) {
  ProgramResult r = request(app, printer,
                            "{\n OPERATION Get-Job-Attributes\n" + kOperationHead + " ATTR integer job-id " +
                                std::to_string(id) + "\n STATUS successful-ok\n}\n",
                            10);
  std::smatch state;
  return std::regex_search(r.out, state, std::regex(R"(job-state \(enum\) = ([a-z-]+))")) ? std::string(state[1])
                                                                                          : "(no answer)";
}

// The job names in the order the printer received their jobs.
std::vector<std::string> receivedJobs(const SocketPrinter &device) {
  std::string bytes = device.received();
  std::vector<std::string> names;
  std::regex job(R"rx(@PJL JOB NAME="([A-Za-z0-9-]+))rx");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), job); it != std::sregex_iterator(); ++it)
    names.push_back((*it)[1]);
  return names;
}

bool finished(const std::string &state) { return state == "completed" || state == "aborted" || state == "canceled"; }

// Jobs per client: an office's load, and twice it.
class PrinterAppLoad : public ::testing::TestWithParam<int> {};

TEST_P(PrinterAppLoad, NineClientsAtOnceThenAKillAfterAChange) {
  if (!printerAppBuilt()) GTEST_SKIP() << "tavolen-printer-app not built";
  auto began = std::chrono::steady_clock::now();
  PrinterApp app;
  ASSERT_TRUE(app.running());
  std::map<std::string, SocketPrinter> devices;
  const std::vector<std::pair<std::string, std::string>> printers = {
      {"Colour", "tavc3520"}, {"Mono", "tavm4020"}, {"Office", "tavm3540"}};
  for (const auto &[name, driver] : printers) {
    ProgramResult added = app.command({"add", "-d", name, "-m", driver, "-v", devices[name].uri()});
    ASSERT_EQ(added.status, 0) << added.out << added.err;
  }

  // Small A5 pages keep the run short; the raster is sent as PWG raster, which PAPPL would
  // stream (and refuse while another job prints).
  const ScratchDir &dir = app.dir();
  std::string page = dir.write("page.ps", "%!PS\n0.4 setgray 40 40 200 300 rectfill showpage\n");
  auto gs = [&](const std::string &device, std::vector<std::string> extra, const std::string &out) {
    ProgramRun run{"/usr/bin/gs", {"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sPAPERSIZE=a5",
                                   "-sDEVICE=" + device, "-sOutputFile=" + dir.file(out)}};
    run.args.insert(run.args.end(), extra.begin(), extra.end());
    run.args.push_back(page);
    ProgramResult r = runProgram(run);
    if (r.status != 0) ADD_FAILURE() << r.err;
    chmod(dir.file(out).c_str(), 0644);
    return dir.file(out);
  };
  const std::vector<std::string> a5 = {"ATTR keyword media iso_a5_148x210mm",
                                       "ATTR resolution printer-resolution 300dpi"};
  Document raster{gs("pwgraster", {"-r300", "-dcupsColorSpace=18", "-dcupsBitsPerColor=8"}, "page.pwg"),
                  "image/pwg-raster", {"ATTR keyword media iso_a5_148x210mm"}};
  Document jpeg{gs("jpeggray", {"-r50"}, "page.jpg"), "image/jpeg", a5};
  Document pdf{gs("pdfwrite", {}, "page.pdf"), "application/pdf", {"ATTR keyword media iso_a5_148x210mm"}};

  // Three clients a printer: raster, JPEG and a third kind (PDF where the model takes it).
  struct Client {
    std::string printer, name;
    const Document *document;
    std::vector<Submitted> accepted;
    std::string failure;
  };
  std::vector<Client> clients;
  for (const auto &[name, driver] : printers) {
    clients.push_back({name, "raster", &raster, {}, {}});
    clients.push_back({name, "jpeg", &jpeg, {}, {}});
    if (name == "Colour")
      clients.push_back({name, "pdf", &pdf, {}, {}});
    else
      clients.push_back({name, "raster2", &raster, {}, {}});
  }
  std::vector<std::thread> threads;
  for (Client &client : clients)
    threads.emplace_back(
        [&app, &client] {
          client.accepted = runClient(app, client.printer, client.name, *client.document, GetParam(), client.failure);
        });
  for (std::thread &thread : threads) thread.join();
  for (const Client &client : clients) EXPECT_EQ(client.failure, "") << client.printer << "/" << client.name;

  // Every accepted job ends (bounded), then its state and the printer's bytes must agree.
  std::map<std::string, std::vector<Submitted>> byPrinter;
  for (const Client &client : clients)
    byPrinter[client.printer].insert(byPrinter[client.printer].end(), client.accepted.begin(), client.accepted.end());
  std::map<int, std::string> states;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(150);
  for (auto &[printer, jobs] : byPrinter) {
    std::sort(jobs.begin(), jobs.end(), [](const Submitted &a, const Submitted &b) { return a.id < b.id; });
    for (const Submitted &job : jobs) {
      std::string &state = states[job.id];
      while (!finished(state = jobState(app, printer, job.id)) && state != "(no answer)" &&
             std::chrono::steady_clock::now() < deadline)
        usleep(200 * 1000);
      ASSERT_NE(state, "(no answer)") << "the server stopped answering\n" << app.deathReport();
    }
  }
  for (const auto &[printer, jobs] : byPrinter) {
    SCOPED_TRACE(printer);
    std::vector<std::string> received = receivedJobs(devices[printer]);
    std::vector<std::string> completed;  // accepted jobs shown completed, in the order accepted
    for (const Submitted &job : jobs) {
      EXPECT_EQ(std::count(received.begin(), received.end(), job.name), states[job.id] == "completed" ? 1 : 0)
          << job.name << " (job " << job.id << ") is " << states[job.id];
      if (states[job.id] == "completed") completed.push_back(job.name);
    }
    EXPECT_EQ(completed.size(), jobs.size()) << "accepted jobs that did not print";
    // Nothing printed that no client was told of, and each client's jobs in the order it sent
    // them. (Between clients sending at once, which job came first is a matter of
    // milliseconds: a job is numbered when its request starts and queued when its document has
    // arrived.)
    std::vector<std::string> sortedReceived = received, sortedCompleted = completed;
    std::sort(sortedReceived.begin(), sortedReceived.end());
    std::sort(sortedCompleted.begin(), sortedCompleted.end());
    EXPECT_EQ(sortedReceived, sortedCompleted);
    for (const Client &client : clients) {
      if (client.printer != printer) continue;
      std::vector<std::string> own;
      std::copy_if(received.begin(), received.end(), std::back_inserter(own), [&](const std::string &name) {
        return name.starts_with(printer + "-" + client.name + "-");
      });
      std::string order;
      for (const std::string &name : own) order += " " + name;
      EXPECT_TRUE(std::is_sorted(own.begin(), own.end())) << client.name << " printed in the order" << order;
    }
  }

  // A change, acknowledged; three seconds later the server is killed outright.
  SocketPrinter lateDevice;
  ProgramResult added = app.command({"add", "-d", "Late", "-m", "tavm4020", "-v", lateDevice.uri()});
  ASSERT_EQ(added.status, 0) << added.out << added.err;
  ProgramResult set = app.setDefaults("Colour", {"ATTR keyword tavolen-watermark-default draft"});
  ASSERT_EQ(set.status, 0) << set.out;
  sleep(3);
  ASSERT_TRUE(app.killAndRestart()) << app.log();

  ProgramResult listed = app.command({"printers"});
  for (const char *name : {"Colour", "Mono", "Office", "Late"})
    EXPECT_NE(listed.out.find(name), std::string::npos) << name << " lost:\n" << listed.out << listed.err;
  ProgramResult attributes = request(app, "Colour",
                                     "{\n OPERATION Get-Printer-Attributes\n" + kOperationHead +
                                         " ATTR keyword requested-attributes tavolen-watermark-default\n"
                                         " STATUS successful-ok\n}\n");
  EXPECT_NE(attributes.out.find("tavolen-watermark-default (keyword) = draft"), std::string::npos) << attributes.out;
  // Each job tells after the restart what it told before: a printed job is not shown aborted.
  // Asked as their owner lists them (a completed job keeps no attributes across a restart, and
  // a name taken on trust may not read a job it cannot show it submitted).
  for (const auto &[printer, jobs] : byPrinter) {
    ProgramResult listedJobs = request(app, printer,
                                       "{\n OPERATION Get-Jobs\n" + kOperationHead +
                                           " ATTR keyword which-jobs all\n ATTR boolean my-jobs true\n"
                                           " ATTR keyword requested-attributes job-id,job-state\n STATUS successful-ok\n}\n");
    std::map<int, std::string> after;
    int current = 0;
    std::regex line(R"rx((job-id \(integer\) = (\d+))|(job-state \(enum\) = ([a-z-]+)))rx");
    for (auto it = std::sregex_iterator(listedJobs.out.begin(), listedJobs.out.end(), line); it != std::sregex_iterator(); ++it) {
      if ((*it)[2].matched) current = std::stoi((*it)[2]);
      else after[current] = (*it)[4];
    }
    for (const Submitted &job : jobs) EXPECT_EQ(after[job.id], states[job.id]) << job.name << "\n" << listedJobs.out;
  }
  // The restarted server prints, on a printer added just before the kill too.
  std::string failure;
  Document one = jpeg;
  std::vector<Submitted> after = [&] {
    std::vector<Submitted> jobs;
    std::string text = "{\n OPERATION Print-Job\n" + kOperationHead +
                       " ATTR name job-name \"Late-after\"\n ATTR mimeMediaType document-format \"image/jpeg\"\n"
                       " GROUP job-attributes-tag\n ATTR keyword media iso_a5_148x210mm\n"
                       " ATTR resolution printer-resolution 300dpi\n FILE \"" + one.file +
                       "\"\n STATUS successful-ok\n EXPECT job-id\n}\n";
    ProgramResult r = request(app, "Late", text);
    std::smatch id;
    if (std::regex_search(r.out, id, std::regex(R"(job-id \(integer\) = (\d+))"))) jobs.push_back({std::stoi(id[1]), "Late-after"});
    return jobs;
  }();
  ASSERT_EQ(after.size(), 1u);
  std::string lateState;
  eventually([&] { return finished(lateState = jobState(app, "Late", after[0].id)); }, 60);
  EXPECT_EQ(lateState, "completed");
  EXPECT_EQ(receivedJobs(lateDevice), std::vector<std::string>{"Late-after"});
  RecordProperty("seconds", static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(
                                                 std::chrono::steady_clock::now() - began)
                                                 .count()));
}

INSTANTIATE_TEST_SUITE_P(Load, PrinterAppLoad, ::testing::Values(5, 10),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return info.param == 5 ? std::string("Office") : std::string("TwiceTheOffice");
                         });

}  // namespace
