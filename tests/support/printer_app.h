// tavolen-printer-app for end-to-end tests: a server of its own on a free loopback port, with
// its state, spool and local socket in a scratch directory ($SNAP_COMMON), the models' PPDs of
// this build, and printers whose file: devices the test reads. Stopped when the object goes.
#pragma once

#include "support/run_program.h"
#include "support/started_program.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class PrinterApp {
 public:
  // env: extra environment for the server (option root, credential settings, bus address...);
  // serverArgs: more arguments for "server" ("-o", "admin-group=..."). With logOnStandardError
  // the server logs to its standard error (log-file=-, as the shipped unit runs it), which goes
  // to the same log file. With tls the server starts without "server-options=no-tls", as the
  // README starts it.
  explicit PrinterApp(const std::map<std::string, std::string> &env = {},
                      const std::vector<std::string> &serverArgs = {}, bool logOnStandardError = false,
                      bool tls = false);
  ~PrinterApp();
  PrinterApp(const PrinterApp &) = delete;
  PrinterApp &operator=(const PrinterApp &) = delete;

  bool running() const { return server_ != nullptr; }
  // Whether the server still answers on its port (false once it has died).
  bool answering() const;
  int port() const { return port_; }
  int pid() const { return server_ ? server_->pid() : -1; }
  // Stops the server (SIGTERM, as a service manager does) and starts it again on the same
  // state directory and port.
  bool restart();
  // The same, but false (the server killed) when it has not ended within seconds of SIGTERM.
  bool restartWithin(int seconds);
  // Kills the server outright (SIGKILL, as a power cut or the OOM killer would end it) and
  // starts it again on the same state directory and port.
  bool killAndRestart();
  // Runs a sub-command of the application (add, printers, ...) against this server, with more
  // environment if given (SUDO_USER...).
  ProgramResult command(const std::vector<std::string> &args, const std::map<std::string, std::string> &env = {}) const;
  // Adds a printer of the driver with a file: device of its own.
  bool addPrinter(const std::string &name, const std::string &driver);
  // Adds a printer of the driver on the given device URI (a device the test opened itself).
  bool addPrinterOn(const std::string &name, const std::string &driver, const std::string &deviceUri);
  std::string uri(const std::string &name) const;
  // The local socket, where the server admits only administrators (root here) and takes their
  // requesting-user-name as given; and a printer's URI through it, as ipptool takes it.
  std::string socketPath() const;
  std::string socketUri(const std::string &name) const;
  // What the printer's device has received so far.
  std::string output(const std::string &name) const;
  void clearOutput(const std::string &name) const;

  // Runs an ipptool test file's text against a printer, with -d NAME=VALUE variables, through
  // the local socket (as an administrator).
  ProgramResult ipptool(const std::string &printer, const std::string &testText,
                        const std::map<std::string, std::string> &vars = {}, const std::string &flags = "-tv") const;
  // Sets printer defaults as the web interface does (Set-Printer-Attributes), given as ipptool
  // ATTR lines ("ATTR keyword tavolen-watermark-default draft").
  ProgramResult setDefaults(const std::string &printer, const std::vector<std::string> &attributes) const;
  // Prints a file with the job attributes given as ipptool ATTR lines ("ATTR keyword sides
  // two-sided-long-edge"); waits until the job has ended. Returns its final state keyword and
  // state message, or an empty state when it was not accepted.
  struct Job {
    int id = 0;
    std::string state, message;
    std::string submitted;  // ipptool's account of the submission
  };
  Job print(const std::string &printer, const std::string &file, const std::string &format,
            const std::vector<std::string> &attributes, const std::string &user = "alice") const;
  // The same without waiting: the job's id (0 when it was not accepted), no state yet.
  Job submit(const std::string &printer, const std::string &file, const std::string &format,
             const std::vector<std::string> &attributes, const std::string &user = "alice") const;
  // The job's state and message now.
  Job query(const std::string &printer, const Job &job, const std::string &user = "alice") const;
  // Waits (at most two minutes) until the job has ended.
  Job waitFor(const std::string &printer, const Job &job, const std::string &user = "alice") const;

  // A JPEG of an A4 page with a grey block, made in the scratch directory; its path.
  std::string greyBlockJpeg() const;

  const ScratchDir &dir() const { return dir_; }
  std::string log() const;
  // Why the server ended: its sanitizer reports, if any, and the end of its log.
  std::string deathReport() const;

 private:
  void start();
  void stop();
  ScratchDir dir_;
  int port_ = 0;
  std::map<std::string, std::string> env_;
  std::vector<std::string> serverArgs_;
  bool logOnStandardError_ = false;
  bool tls_ = false;
  std::unique_ptr<StartedProgram> server_;
};

// True when the application was built (libpappl-dev present at configure time).
bool printerAppBuilt();
