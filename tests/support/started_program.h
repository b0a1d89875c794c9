// A built program started in the background, for tests that act on it while it runs: feed its
// input a piece at a time, look at its files, signal it, then collect what it wrote.
#pragma once

#include "support/run_program.h"

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>

struct StartedResult : ProgramResult {
  long peakRssKb = 0;                  // the program's peak resident set
  std::chrono::milliseconds waited{};  // from the call of wait() to the program's end
};

class StartedProgram {
 public:
  // run.input is ignored: standard input stays open for writeInput() until closeInput().
  // With discardOutput, standard output goes to /dev/null (large jobs).
  explicit StartedProgram(const ProgramRun &run, bool discardOutput = false);
  ~StartedProgram();  // kills the program if it is still running
  StartedProgram(const StartedProgram &) = delete;
  StartedProgram &operator=(const StartedProgram &) = delete;

  // Writes all of bytes to the program's standard input (false when it stopped reading).
  bool writeInput(std::string_view bytes);
  void closeInput();
  void signal(int number);
  pid_t pid() const { return pid_; }
  // Bytes written to standard output and not yet collected (a full pipe holds 64 KiB).
  size_t pendingOutput() const;
  // Collects output and error until the program ends; kills it after timeoutSeconds. Without
  // drainOutput, standard output is left unread (a printer that takes nothing) until the end.
  StartedResult wait(int timeoutSeconds = 60, bool drainOutput = true);

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
};

// Polls condition every 20 ms for at most seconds; true as soon as it holds.
template <typename Condition>
bool eventually(Condition condition, int seconds = 20) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    struct timespec pause {0, 20 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  return true;
}
