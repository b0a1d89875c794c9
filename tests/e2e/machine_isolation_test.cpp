// The tests themselves on a machine where the driver is installed and a queue has a test
// queue's name: a private mount namespace shows them such a machine (overlays over /usr and
// /etc that vanish with it), and tests of this binary that touch the scheduler, queue PPDs,
// model names, option files and credential settings run there unchanged.
#include "support/run_program.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sets up the machine view, says so, and runs the tests of the filter given as $1.
const char kMachineView[] = R"(set -e
view=$2
for d in usr etc; do
  mkdir -p "$view/$d-upper" "$view/$d-work"
  mount -t overlay machine -o "lowerdir=/$d,upperdir=$view/$d-upper,workdir=$view/$d-work" "/$d"
done
filters=$(cups-config --serverbin)/filter
mkdir -p /usr/share/ppd/tavolen /usr/share/cups/model /etc/cups/ppd /etc/tavolen "$filters" \
         /usr/share/tavolen/root /usr/share/tavolen/alice
cp "$3"/*.ppd /usr/share/ppd/tavolen/
ln -sfn /usr/share/ppd/tavolen /usr/share/cups/model/tavolen
for f in tavfilter tavfilter_pcl; do
  printf '#!/bin/sh\necho "ERROR: the installed %s ran" >&2\nexit 1\n' $f > "$filters/$f"
  chmod 755 "$filters/$f"
done
# A queue named like the test queue, of a model with other device flags than the fixtures.
cp /usr/share/ppd/tavolen/tavc3520.ppd /etc/cups/ppd/Office.ppd
printf 'AesPassphrase=machine\nAesSalt=0807060504030201\n' > /etc/tavolen/credentials.conf
for u in root alice; do
  printf 'CustomJobName=From the machine\nJAS_enabled=ON\nJAS_server=127.0.0.1\nJAS_port=1\n' \
    > /usr/share/tavolen/$u/Office.cfg
done
echo "machine view ready" >&2
exec "$4" --gtest_filter="$1"
)";

TEST(MachineIsolation, TestsPassWithTheDriverInstalledAndAQueueOfTheTestQueuesName) {
  if (geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
  ScratchDir view;
  const std::string tests =
      "TavfilterPclEntry.WholeJobOfOnePage:TavfilterPclEntry.PpdFlagsAndDefaults:TavfilterEntry.*:"
      "TavfilterPolicy.AcceptedJobLogsInAndCarriesLoginLinesAndStatusComments:"
      "CupsdPrinting.AdministratorAddsQueuesByModelName:"
      "CupsdRasterPrinting.MonochromeMfpTakesJobOptionsAndStoredCredentials";
  ProgramRun run{"/usr/bin/unshare",
                 {"unshare", "--mount", "--propagation", "private", "/bin/sh", "-c", kMachineView, "sh", tests,
                  view.path, std::string(TAV_BINARY_DIR) + "/ppd", fs::read_symlink("/proc/self/exe")}};
  run.timeoutSeconds = 600;
  ProgramResult r = runProgram(run);
  if (r.err.find("machine view ready") == std::string::npos)
    GTEST_SKIP() << "no private mount namespace with overlays here: " << r.err;
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("[  PASSED  ] "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("[  FAILED  ]"), std::string::npos) << r.out;
}

}  // namespace
