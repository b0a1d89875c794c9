// A private CUPS scheduler for end-to-end tests: its own ServerRoot, spool, logs and ServerBin
// (links to the system's filters plus ours) in a scratch directory, listening on a loopback port
// chosen at run time, with file: device URIs so every queue writes its printer-ready stream to a
// file the test reads. Safe to run as root: it touches nothing outside its scratch directory and
// is always stopped when the object goes away.
#pragma once

#include "support/run_program.h"

#include <map>
#include <string>
#include <vector>
#include <sys/types.h>

struct PrintedJob {
  int id = 0;
  std::string state;  // "completed", "stopped" (a filter failed), "aborted", as the scheduler logs it
  std::string output;  // what the queue's device received
};

class PrivateCupsd {
 public:
  // env: variables the scheduler passes to every filter (SetEnv).
  explicit PrivateCupsd(const std::map<std::string, std::string> &env = {});
  ~PrivateCupsd();
  PrivateCupsd(const PrivateCupsd &) = delete;
  PrivateCupsd &operator=(const PrivateCupsd &) = delete;

  bool running() const { return pid_ > 0; }
  // Runs a CUPS client program (lpadmin, lp, lpstat, ...) against this scheduler.
  ProgramResult client(const std::string &program, const std::vector<std::string> &args) const;
  // Adds an enabled, accepting queue with the PPD, printing to a file of its own; lpadmin
  // arguments may follow (queue defaults, "-o name-default=value").
  bool addQueue(const std::string &queue, const std::string &ppd, const std::vector<std::string> &lpadmin = {});
  // Prints file with lp, as user, with "-o" options; waits (lpstat) until the job is done.
  PrintedJob print(const std::string &queue, const std::string &file, const std::vector<std::string> &options,
                   const std::string &user = "root");
  // The scheduler's error log (debug level): every filter's standard error is in it.
  std::string errorLog() const;
  // The PPD copy the scheduler keeps for a queue.
  std::string queuePpd(const std::string &queue) const { return dir_.file("conf/ppd/" + queue + ".ppd"); }
  const ScratchDir &dir() const { return dir_; }
  // CUPS_SERVER for a program that should ask this scheduler.
  std::string serverAddress() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  ScratchDir dir_;
  int port_ = 0;
  pid_t pid_ = -1;
  void writeConfiguration(const std::map<std::string, std::string> &env);
  void stop();
};

// True when the program exists in this build tree (tavfilter_pcl lands separately).
bool programBuilt(const std::string &name);
