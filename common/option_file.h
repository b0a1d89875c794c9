// The printer option file: per-user, per-queue NAME=VALUE lines written by other tools.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

struct stat;

// Bytes of one line that a settings-file lookup holds; the rest of a longer line is skipped
// (never read as a line of its own), so a file without line ends costs no more memory.
constexpr size_t kSettingsLineBytes = 8192;

// What an option file held when it was read: the first value of each name (possibly empty).
struct OptionFileSnapshot {
  std::unordered_map<std::string, std::string> values;
};

// The printer option file of one job: ROOT/USER/QUEUE.cfg with the job's user and queue. Made
// once from the job's arguments. Once its snapshot is taken every lookup answers from it, so
// one job decides from one reading however the tools that write the file change it meanwhile;
// without one each lookup reads the file anew.
struct OptionFile {
  std::string user;
  std::string queue;
  std::string root;
  std::shared_ptr<const OptionFileSnapshot> snapshot;
};

// Bytes of an option file a snapshot holds; the rest of a larger file is not read (and a
// warning says so).
constexpr size_t kSnapshotBytes = 4u << 20;

// Reads file's option file once into its snapshot (an empty one when there is none, or no safe
// path). A file that exists but cannot be read ends the job as lookupOptionFile does.
struct JobHost;
// The warning goes to host.
void takeOptionFileSnapshot(OptionFile &file, const JobHost &host);

// The option file of user for queue under optionFileRoot().
OptionFile optionFileOf(std::string_view user, std::string_view queue);

// ROOT/USER/QUEUE.cfg, or none when a name could leave the directory (contains "/", is "." or
// "..", is empty) or the path exceeds 255 bytes.
std::optional<std::string> optionFilePath(const OptionFile &file);
// The same under optionFileRoot().
std::optional<std::string> optionFilePath(std::string_view user, std::string_view queue);

// Opens a settings file for reading as the filters do: without blocking, so a FIFO without a
// writer cannot hold anyone, and only when it is a regular file. -1 with problem empty when there
// is no such file; -1 with the cause in problem when it cannot be opened or is not a regular file.
int openSettingsFile(const std::string &path, std::string &problem);

// The rule for printer option files, the same for both filters, the printer application and
// tavcredentials check: the last path component is never followed as a link, and the file
// belongs to root, to the user it is named after, or to lp (tavcredentials writes as lp). A file
// of another owner could hand one user's stored secrets to another's job. Empty when the file
// described by info may be used, else why not (for "... option file PATH: WHY").
std::string optionFileOwnerProblem(const struct stat &info, std::string_view user);
// Opens file's option file at path by that rule (otherwise as openSettingsFile): -1 with problem
// empty when there is none, -1 with the cause in problem when it may not or cannot be read.
int openOptionFile(const OptionFile &file, const std::string &path, std::string &problem);

// Hands visit every line of the open file, without its line end, in the pieces the filters read:
// each line cut at kSettingsLineBytes. Stops early when visit answers false. False with the cause
// in problem on a read error.
bool readSettingsLines(int fd, const std::function<bool(std::string_view)> &visit, std::string &problem);

// The whole VALUE of the first line whose NAME equals name, in a file of NAME=VALUE lines; none
// when there is no such file, the name is not there or the value is empty. A file that exists
// but cannot be read, or is not a regular file (a directory, FIFO or device), also gives none
// and leaves the cause in problem (empty otherwise). Reads the file anew on every call.
std::optional<std::string> lookupSettingsFile(const std::string &path, std::string_view name, std::string &problem);

// lookupSettingsFile for file's printer option file at path, opened by openOptionFile: a file
// that exists but cannot or may not be read ends the job (FatalError "ERROR: Unable to read
// printer option file PATH: CAUSE"), since the settings it may hold (private print, policy
// checking) must not be dropped silently.
std::optional<std::string> lookupOptionFile(const OptionFile &file, const std::string &path, std::string_view name);
// The same for an option file known by its path alone: ROOT/USER/QUEUE.cfg names its user.
std::optional<std::string> lookupOptionFile(const std::string &path, std::string_view name);
// The user an option file's path names: the name of its folder.
std::string optionFileUser(std::string_view path);

// The whole value of name in file's snapshot (none when absent or empty); file has one.
std::optional<std::string> snapshotValue(const OptionFile &file, std::string_view name);

// The first non-empty piece of a value cut at ";" (none when there is none).
std::optional<std::string> firstSemicolonPiece(std::string_view value);

// tavfilter's lookup: the value of name in file, cut at ";".
std::optional<std::string> readOptionFileValue(const OptionFile &file, std::string_view name);
