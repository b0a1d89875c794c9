// tavfilter's rewriting called in-process, as a printer application calls it: the same bytes as
// the program, from the PPD and descriptors it is handed, never from $PPD or standard output.
#include "psfilter/tavfilter.h"
#include "support/policy_fixture.h"
#include "support/tavfilter_job.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

// Sets variables for one scope and puts the old values back.
struct ScopedEnvironment {
  std::map<std::string, std::optional<std::string>> saved;
  explicit ScopedEnvironment(const std::map<std::string, std::string> &values) {
    for (const auto &[name, value] : values) {
      const char *old = std::getenv(name.c_str());
      saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  ~ScopedEnvironment() {
    for (const auto &[name, value] : saved) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
};

// Runs fn with descriptor 1 sent to a file; returns what reached it.
template <typename Fn>
std::string standardOutputOf(const ScratchDir &dir, Fn fn) {
  std::fflush(stdout);
  int saved = dup(1);
  int file = open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  dup2(file, 1);
  close(file);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  return readFile(dir.file("stdout"));
}

// A job whose output depends on everything the caller hands over: the queue and user name the
// option file (policy checking on), the PPD gives the staple status, the copies and title show.
TEST(TavfilterInProcess, WritesWhatTheProgramWritesFromWhatItIsHanded) {
  PolicyWorld world("");
  TavfilterJob job;
  job.ppd = fixture("tavolen-policy.ppd");
  job.input = readFile(fixture("policy-job.ps"));
  job.options = "TCBooklet=Left";
  job.copies = "2";
  job.optionFile(policyOptionLines(world.server->port()));
  job.env["DBUS_SYSTEM_BUS_ADDRESS"] = world.busEnv();
  ProgramResult expected = job.run();
  ASSERT_EQ(expected.status, 0) << expected.err;
  ASSERT_NE(expected.out.find("%%!R! CMNT Staple=ON; EXIT;\n"), std::string::npos);

  std::map<std::string, std::string> env = job.command().env;
  env["PPD"] = job.dir.file("no-such.ppd");
  ScopedEnvironment scope(env);
  const std::string inputPath = job.dir.write("job.ps", job.input);
  for (bool fromPath : {false, true}) {
    TavfilterRequest request{job.queue, job.jobId, job.user, job.title, job.copies, job.options};
    int inputFd = open(inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fromPath) request.inputPath = inputPath;
    else request.inputFd = inputFd;
    const std::string outPath = job.dir.file("out.prn");
    request.outputFd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    request.ppdPath = job.ppd;
    request.host = cupsProgramHost();
    int status = -1;
    std::string stray = standardOutputOf(job.dir, [&] { status = runTavfilterJob(request); });
    close(request.outputFd);
    // The caller's descriptors stay open.
    EXPECT_EQ(fcntl(inputFd, F_GETFD), FD_CLOEXEC) << fromPath;
    close(inputFd);
    EXPECT_EQ(status, 0) << fromPath;
    EXPECT_EQ(readFile(outPath), expected.out) << fromPath;
    EXPECT_EQ(stray, "") << fromPath;
    EXPECT_TRUE(job.leftovers().empty()) << fromPath;
  }
}

TEST(TavfilterInProcess, UnreadableInputPathIsAnError) {
  TavfilterJob job;
  ScopedEnvironment scope(job.command().env);
  TavfilterRequest request{job.queue, job.jobId, job.user, job.title, job.copies, job.options};
  request.inputPath = job.dir.file("absent.ps");
  request.outputFd = open(job.dir.file("out.prn").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  request.ppdPath = job.ppd;
  request.host = cupsProgramHost();
  EXPECT_EQ(runTavfilterJob(request), 1);
  close(request.outputFd);
  EXPECT_EQ(readFile(job.dir.file("out.prn")), "");
}

}  // namespace
