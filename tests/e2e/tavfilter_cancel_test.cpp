// tavfilter cancelled by SIGTERM at the points where a job waits (its input, the policy server,
// a stalled printer), and its spool file swapped by name in a temporary directory others can
// write. The scheduler's own cancel is in cupsd_test.cpp.
#include "support/policy_fixture.h"
#include "support/started_program.h"
#include "support/tavfilter_job.h"

#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

std::string sampleJob() { return readFile(std::string(TAV_SOURCE_DIR) + "/samples/report-pstops.ps"); }

// A cancelled job ends at once with status 0 (the scheduler is cancelling it, as with
// tavfilter_pcl), writes nothing more and leaves no temporary file.
void expectCancelled(StartedProgram &filter, const TavfilterJob &job, const std::string &what,
                     bool printerStalled = false) {
  filter.signal(SIGTERM);
  StartedResult r = filter.wait(60, !printerStalled);
  EXPECT_EQ(r.signal, 0) << what;
  EXPECT_EQ(r.status, 0) << what << "\n" << r.err;
  // Bounded, not timed: a blocked wait must be given up, not sat out.
  EXPECT_LT(r.waited, 5s) << what;
  EXPECT_TRUE(job.leftovers().empty()) << what;
  EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << what << "\n" << r.err;
}

TEST(TavfilterCancel, WhileSpoolingTheInput) {
  TavfilterJob job;
  const std::string doc = sampleJob();
  StartedProgram filter(job.command());
  ASSERT_TRUE(filter.writeInput(doc.substr(0, doc.size() / 2)));
  // The spool file is there once the filter is copying its input; the rest never comes.
  ASSERT_TRUE(eventually([&] { return !job.leftovers().empty(); }));
  expectCancelled(filter, job, "spooling");
}

TEST(TavfilterCancel, WhileThePrinterTakesNothing) {
  // A job larger than the output pipe holds: the filter is blocked writing when SIGTERM comes.
  TavfilterJob job;
  const std::string doc = sampleJob();
  std::string big = doc.substr(0, doc.find("%%EndSetup\n") + 11);
  while (big.size() < (4u << 20)) big += "% padding comment line of a large page body\n";
  big += doc.substr(doc.find("%%EndSetup\n") + 11);
  StartedProgram filter(job.command());
  ASSERT_TRUE(filter.writeInput(big));
  filter.closeInput();
  // The output pipe fills (its 64 KiB hold a little less in pieces): the filter is waiting, or
  // about to wait, for a printer that never reads again.
  ASSERT_TRUE(eventually([&] { return filter.pendingOutput() >= 32768; }));
  expectCancelled(filter, job, "printer stalled", true);
}

TEST(TavfilterCancel, WhileThePolicyServerKeepsItWaiting) {
  PolicyWorld world(PolicyServerOptions{.body = policyAnswer(""), .silent = true});
  TavfilterJob job;
  job.ppd = fixture("tavolen-policy.ppd");
  job.optionFile(policyOptionLines(world.server->port(), "JAS_timeout=120\n"));
  job.env["DBUS_SYSTEM_BUS_ADDRESS"] = world.busEnv();
  StartedProgram filter(job.command());
  ASSERT_TRUE(filter.writeInput(readFile(fixture("policy-job.ps"))));
  filter.closeInput();
  ASSERT_TRUE(eventually([&] { return world.server->requests().size() == 1; }));
  expectCancelled(filter, job, "policy server");
  // Cancelling is not a failed login: the user is not told anything.
  EXPECT_TRUE(world.listener.messages(0, 0).empty());
}

TEST(TavfilterSpool, IsRereadThroughItsDescriptorNotItsName) {
  // In a temporary directory without the sticky bit another user can put their own file in
  // place of the spool file while the job is being spooled; the job must still print itself.
  TavfilterJob job;
  const std::string doc = sampleJob();
  StartedProgram filter(job.command());
  ASSERT_TRUE(filter.writeInput(doc.substr(0, doc.size() / 2)));
  ASSERT_TRUE(eventually([&] { return job.leftovers().size() == 1; }));
  const std::string spoolPath = job.dir.file("tmp/" + job.leftovers()[0]);
  const std::string forged = job.dir.write("forged.ps", "%!PS-Adobe-3.0\n%%BeginSetup\n%%EndSetup\n(FORGED) show showpage\n%%EOF\n");
  ASSERT_EQ(std::rename(forged.c_str(), spoolPath.c_str()), 0);
  ASSERT_TRUE(filter.writeInput(doc.substr(doc.size() / 2)));
  filter.closeInput();
  StartedResult r = filter.wait();
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("FORGED"), std::string::npos);
  // The job's own pages, then the end of the printer job the filter writes itself.
  std::string body = doc.substr(doc.find("%%EndSetup"));
  body.resize(body.rfind("%%EOF\n") + 6);
  EXPECT_TRUE(r.out.ends_with(body + "\x1b%-12345X@PJL EOJ\n\x1b%-12345X"));
  EXPECT_TRUE(job.leftovers().empty());
}

}  // namespace
