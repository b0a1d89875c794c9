// The shipped system-bus policy file, on a bus as strict as a system bus: with it, CUPS's lp
// user may own the filter's name and call the message service; without it, it may not.
#include "support/policy_fixture.h"
#include "support/tavfilter_job.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// The default context of a system bus: no names, no method calls, except what files grant.
const char kStrictPolicy[] = R"(  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
  </policy>
  <policy user="root">
    <allow own="com.tavolen.jasui"/>
  </policy>
)";

void openUp(const std::string &dir) {
  namespace fs = std::filesystem;
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
}

// A refused job's notification, sent by tavfilter running as lp.
ProgramResult runAsLp(PolicyWorld &world, TavfilterJob &job) {
  job.ppd = fixture("tavolen-policy.ppd");
  job.input = readFile(fixture("policy-job.ps"));
  job.optionFile(policyOptionLines(world.server->port()));
  std::filesystem::create_directories(job.dir.file("tmp"));
  std::filesystem::permissions(job.dir.file("tmp"), std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
  for (const auto &entry : std::filesystem::recursive_directory_iterator(job.dir.path))
    if (entry.is_directory() && entry.path() != job.dir.file("tmp")) openUp(entry.path());
  openUp(job.dir.path);
  openUp(world.bus.socketDir());
  openUp(std::filesystem::path(testCertificates().caFile).parent_path());

  ProgramRun r;
  r.path = "/usr/bin/setpriv";
  r.args = {"setpriv", "--reuid=lp", "--regid=lp", "--clear-groups", "/bin/bash", "-c",
            "exec -a Office \"$0\" 42 root t 1 ''", builtProgram("tavfilter")};
  r.input = job.input;
  r.env = {{"TMPDIR", job.dir.file("tmp")},
           {"CUPS_SERVER", job.dir.file("no-scheduler.sock")},
           {"TAVOLEN_OPTION_ROOT", job.dir.file("opts")},
           {"TAVOLEN_CREDENTIALS", std::string(TAV_SOURCE_DIR) + "/config/credentials.conf"},
           {"PPD", job.ppd},
           {"DBUS_SYSTEM_BUS_ADDRESS", world.bus.address()}};
  return runProgram(r);
}

TEST(BusPolicy, ShippedFileLetsLpNotifyAndNothingElseDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run the filter as lp";
  const std::string shipped = std::string(TAV_SOURCE_DIR) + "/config/com.tavolen.filter.conf";
  {
    PolicyWorld world(PolicyServerOptions{policyAnswer("\"JE.MonoPrint\":\"ON\"")}, kStrictPolicy, shipped);
    TavfilterJob job;
    ProgramResult r = runAsLp(world, job);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Done sending message\n"), std::string::npos) << r.err;
    EXPECT_EQ(world.listener.messages(1), std::vector<std::string>{"Printer root"});
    EXPECT_TRUE(job.leftovers().empty());
  }
  {
    PolicyWorld world(PolicyServerOptions{policyAnswer("\"JE.MonoPrint\":\"ON\"")}, kStrictPolicy);
    TavfilterJob job;
    ProgramResult r = runAsLp(world, job);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The scheduler has the reason first; the bus failure follows it.
    EXPECT_TRUE(r.err.starts_with("ERROR: The print policy refuses this job: printing on this printer is not allowed\n"
                                  "Name Error (")) << r.err;
    EXPECT_TRUE(world.listener.messages().empty());
    EXPECT_TRUE(job.leftovers().empty());
  }
}

}  // namespace
