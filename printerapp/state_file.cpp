#include "printerapp/state_file.h"

#include "printerapp/ipp_ppd_tables.h"
#include "printerapp/job_runs.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// PAPPL's keywords for its bit values, in bit order (1, 2, 4, ...).
const char *bitKeyword(unsigned value, std::initializer_list<const char *> keywords) {
  unsigned bit = 1;
  for (const char *keyword : keywords) {
    if (value == bit) return keyword;
    bit <<= 1;
  }
  return nullptr;
}

// PAPPL's identify actions as its loader reads them: the keywords of every bit set, with commas.
std::string identifyActions(unsigned actions) {
  static const char *const keywords[] = {"display", "flash", "sound", "speak"};
  std::string text;
  for (unsigned i = 0; i < 4; ++i)
    if (actions & (1u << i)) text += (text.empty() ? "" : ",") + std::string(keywords[i]);
  return text;
}

using Options = std::vector<std::pair<std::string, std::string>>;

// One line: NAME key="value" ... with \ and " escaped, as PAPPL writes and reads them.
std::string optionsLine(const char *name, const Options &options) {
  std::string line = name;
  for (const auto &[key, value] : options) {
    line += " " + key + "=\"";
    for (char c : value) {
      if (c == '\\' || c == '"') line += '\\';
      if (c != '\n' && c != '\r') line += c;
    }
    line += "\"";
  }
  return line + (name[0] == '<' ? ">\n" : "\n");
}

std::string confLine(const char *name, const char *value) {
  if (!value || !*value) return "";
  std::string text = value;
  for (char &c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return std::string(name) + " " + text + "\n";
}

std::string contactLine(const pappl_contact_t &contact) {
  Options options;
  if (contact.name[0]) options.emplace_back("name", contact.name);
  if (contact.email[0]) options.emplace_back("email", contact.email);
  if (contact.telephone[0]) options.emplace_back("telephone", contact.telephone);
  return optionsLine("Contact", options);
}

std::string mediaLine(const char *name, const pappl_media_col_t &media) {
  Options options;
  auto number = [&](const char *key, int value) {
    if (value) options.emplace_back(key, std::to_string(value));
  };
  number("bottom", media.bottom_margin);
  number("left", media.left_margin);
  number("left-offset", media.left_offset);
  number("right", media.right_margin);
  if (media.size_name[0]) options.emplace_back("name", media.size_name);
  number("width", media.size_width);
  number("length", media.size_length);
  if (media.source[0]) options.emplace_back("source", media.source);
  number("top", media.top_margin);
  number("top-offset", media.top_offset);
  if (const char *tracking = bitKeyword(media.tracking, {"continuous", "gap", "mark", "web"}))
    options.emplace_back("tracking", tracking);
  if (media.type[0]) options.emplace_back("type", media.type);
  return optionsLine(name, options);
}

// The job attributes a queued job is printed with after a restart: the request's, as PAPPL
// keeps them in the job's ".ipp" file.
const std::vector<std::string> &keptJobAttributes() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> list = {
        "job-name", "job-originating-user-name", "requesting-user-name", "document-name-supplied",
        "document-format-supplied", "document-format-detected", "job-priority", "job-hold-until",
        "job-impressions", "copies", "finishings", "finishings-col", "media", "media-col",
        "multiple-document-handling", "orientation-requested", "output-bin", "page-ranges",
        "print-color-mode", "print-content-optimize", "print-darkness", "print-quality",
        "print-rendering-intent", "print-scaling", "print-speed", "printer-resolution", "sides"};
    for (const VendorAttribute &attribute : vendorAttributes()) list.push_back(attribute.name);
    return list;
  }();
  return names;
}

// A queued job's ".ipp" file: where it goes and what it holds.
struct AttributeFile {
  std::string path;
  std::string bytes;
};

struct JobsText {
  std::string text;
  std::string spool;
  std::vector<AttributeFile> queued;
  std::vector<std::string> ended;  // ".ipp" files of jobs that have ended
};

ssize_t appendBytes(void *data, ipp_uchar_t *buffer, size_t length) {
  static_cast<std::string *>(data)->append(reinterpret_cast<const char *>(buffer), length);
  return static_cast<ssize_t>(length);
}

// The attributes a queued job is printed with after a restart, as PAPPL's ".ipp" file holds them.
std::string attributeBytes(pappl_job_t *job, bool heldForTurnOnly) {
  ipp_t *attributes = ippNew();
  for (const std::string &name : keptJobAttributes()) {
    // The application's hold is not the user's: after a restart the job waits for its turn only.
    if (heldForTurnOnly && name == "job-hold-until") continue;
    if (ipp_attribute_t *attribute = papplJobGetAttribute(job, name.c_str())) ippCopyAttribute(attributes, attribute, 0);
  }
  std::string bytes;
  ippSetState(attributes, IPP_STATE_IDLE);
  ippWriteIO(&bytes, appendBytes, 1, nullptr, attributes);
  ippDelete(attributes);
  return bytes;
}

// Called with the printer held: the job's line and its ".ipp" file's content are taken, the
// files are written once the printer is let go.
void appendJob(pappl_job_t *job, void *data) {
  auto &out = *static_cast<JobsText *>(data);
  ipp_jstate_t state = papplJobGetState(job);
  time_t completed = papplJobGetTimeCompleted(job);
  pappl_jreason_t reasons = papplJobGetReasons(job);
  bool waitsForTurn = state == IPP_JSTATE_HELD && heldForTurn(job);
  if (papplJobIsCanceled(job) && state < IPP_JSTATE_CANCELED) {
    state = IPP_JSTATE_CANCELED;
    completed = time(nullptr);
  } else if (state == IPP_JSTATE_PROCESSING) {
    // Written as it would be found if the server stopped now: it waits for its turn and is
    // printed again from the start, as the scheduler does with a job its stop cut off.
    state = IPP_JSTATE_HELD;
    waitsForTurn = true;
  }
  if (waitsForTurn) reasons = static_cast<pappl_jreason_t>(reasons & ~PAPPL_JREASON_JOB_HOLD_UNTIL_SPECIFIED);
  Options options = {{"id", std::to_string(papplJobGetID(job))},
                     {"name", papplJobGetName(job) ? papplJobGetName(job) : ""},
                     {"username", papplJobGetUsername(job) ? papplJobGetUsername(job) : ""},
                     {"format", papplJobGetFormat(job) ? papplJobGetFormat(job) : "application/octet-stream"}};
  if (const char *file = papplJobGetFilename(job)) options.emplace_back("filename", file);
  options.emplace_back("state", std::to_string(static_cast<int>(state)));
  if (reasons) options.emplace_back("state_reasons", std::to_string(reasons));
  auto stamp = [&](const char *key, time_t value) {
    if (value) options.emplace_back(key, std::to_string(static_cast<long>(value)));
  };
  stamp("created", papplJobGetTimeCreated(job));
  if (!waitsForTurn) stamp("processing", papplJobGetTimeProcessed(job));
  stamp("completed", completed);
  if (int impressions = papplJobGetImpressions(job)) options.emplace_back("impressions", std::to_string(impressions));
  if (int done = papplJobGetImpressionsCompleted(job); done && !waitsForTurn)
    options.emplace_back("imcompleted", std::to_string(done));

  char attributesFile[1024];
  // Any mode but "r", "w" and "x" only names the file.
  papplJobOpenFile(job, attributesFile, sizeof attributesFile, out.spool.c_str(), "ipp", "n");
  if (state < IPP_JSTATE_STOPPED)
    out.queued.push_back({attributesFile, attributeBytes(job, waitsForTurn)});
  else
    out.ended.push_back(attributesFile);
  out.text += optionsLine("Job", options);
}

// Writes the queued jobs' ".ipp" files that changed since the last save (each once, not once a
// save) and removes those of ended jobs.
void writeAttributeFiles(const JobsText &jobs, std::map<std::string, std::string> &written) {
  for (const std::string &path : jobs.ended) {
    if (written.erase(path) || access(path.c_str(), F_OK) == 0) unlink(path.c_str());
  }
  for (const AttributeFile &file : jobs.queued) {
    auto found = written.find(file.path);
    if (found != written.end() && found->second == file.bytes) continue;
    if (replaceFile(file.path, file.bytes)) written[file.path] = file.bytes;
  }
}

void collectPrinter(pappl_printer_t *printer, void *data) {
  static_cast<std::vector<pappl_printer_t *> *>(data)->push_back(printer);
}

std::string printerText(pappl_printer_t *printer, const std::string &spool,
                        std::map<std::string, std::string> &written) {
  char buffer[1024];
  std::string text = optionsLine("<Printer", {{"id", std::to_string(papplPrinterGetID(printer))},
                                              {"name", papplPrinterGetName(printer)},
                                              {"did", papplPrinterGetDeviceID(printer) ? papplPrinterGetDeviceID(printer) : ""},
                                              {"uri", papplPrinterGetDeviceURI(printer)},
                                              {"driver", papplPrinterGetDriverName(printer)}});
  text += confLine("DNSSDName", papplPrinterGetDNSSDName(printer, buffer, sizeof buffer));
  text += confLine("Location", papplPrinterGetLocation(printer, buffer, sizeof buffer));
  text += confLine("Geolocation", papplPrinterGetGeoLocation(printer, buffer, sizeof buffer));
  text += confLine("Organization", papplPrinterGetOrganization(printer, buffer, sizeof buffer));
  text += confLine("OrganizationalUnit", papplPrinterGetOrganizationalUnit(printer, buffer, sizeof buffer));
  pappl_contact_t contact{};
  papplPrinterGetContact(printer, &contact);
  text += contactLine(contact);
  // Only an administrator holds new jobs: the application's order never uses it.
  if (papplPrinterIsHoldingNewJobs(printer)) text += "HoldNewJobs\n";
  text += confLine("PrintGroup", papplPrinterGetPrintGroup(printer, buffer, sizeof buffer));
  text += "MaxActiveJobs " + std::to_string(papplPrinterGetMaxActiveJobs(printer)) + "\n";
  text += "MaxCompletedJobs " + std::to_string(papplPrinterGetMaxCompletedJobs(printer)) + "\n";
  text += "NextJobId " + std::to_string(papplPrinterGetNextJobID(printer)) + "\n";
  text += "ImpressionsCompleted " + std::to_string(papplPrinterGetImpressionsCompleted(printer)) + "\n";

  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  text += confLine("identify-actions-default", identifyActions(data.identify_default).c_str());
  text += mediaLine("media-col-default", data.media_default);
  for (int i = 0; i < data.num_source && i < PAPPL_MAX_SOURCE; ++i)
    if (data.media_ready[i].size_name[0])
      text += mediaLine(("media-col-ready" + std::to_string(i)).c_str(), data.media_ready[i]);
  if (data.orient_default)
    text += confLine("orientation-requested-default", ippEnumString("orientation-requested", data.orient_default));
  if (data.bin_default > 0 && data.bin_default < data.num_bin)
    text += confLine("output-bin-default", data.bin[data.bin_default]);
  text += confLine("print-color-mode-default",
                   bitKeyword(data.color_default, {"auto", "auto-monochrome", "bi-level", "color", "monochrome",
                                                   "process-monochrome"}));
  text += confLine("print-content-optimize-default",
                   bitKeyword(data.content_default, {"auto", "graphic", "photo", "text", "text-and-graphic"}));
  if (data.darkness_default) text += "print-darkness-default " + std::to_string(data.darkness_default) + "\n";
  if (data.quality_default)
    text += confLine("print-quality-default", ippEnumString("print-quality", data.quality_default));
  text += confLine("print-scaling-default", bitKeyword(data.scaling_default, {"auto", "auto-fit", "fill", "fit", "none"}));
  if (data.darkness_configured)
    text += "printer-darkness-configured " + std::to_string(data.darkness_configured) + "\n";
  text += confLine("sides-default",
                   bitKeyword(data.sides_default, {"one-sided", "two-sided-long-edge", "two-sided-short-edge"}));
  if (data.x_default)
    text += "printer-resolution-default " + std::to_string(data.x_default) + "x" + std::to_string(data.y_default) +
            "dpi\n";
  ipp_t *driverAttributes = papplPrinterGetDriverAttributes(printer);
  for (int i = 0; i < data.num_vendor && i < PAPPL_MAX_VENDOR; ++i) {
    std::string name = std::string(data.vendor[i]) + "-default";
    char value[1024] = "";
    ippAttributeString(ippFindAttribute(driverAttributes, name.c_str(), IPP_TAG_ZERO), value, sizeof value);
    text += name + " " + value + "\n";
  }
  ippDelete(driverAttributes);

  JobsText jobs{"", spool, {}, {}};
  papplPrinterIterateAllJobs(printer, appendJob, &jobs, 1, 0);
  writeAttributeFiles(jobs, written);
  return text + jobs.text + "</Printer>\n";
}

}  // namespace

std::string stateFilePath(const char *baseName) {
  // The places PAPPL's main loop uses, in its order.
  if (const char *common = std::getenv("SNAP_COMMON"); common && access(common, X_OK) == 0)
    return std::string(common) + "/" + baseName + ".state";
  if (getuid() == 0) return std::string("/var/lib/") + baseName + ".state";
  if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && access(config, X_OK) == 0)
    return std::string(config) + "/" + baseName + ".state";
  if (const char *home = std::getenv("HOME"); home && *home) {
    std::string directory = std::string(home) + "/.config";
    mkdir(directory.c_str(), 0700);
    return directory + "/" + baseName + ".state";
  }
  return std::string(papplGetTempDir()) + "/" + baseName + std::to_string(getuid()) + ".state";
}

std::string stateText(pappl_system_t *system, const std::string &spoolDirectory,
                      std::map<std::string, std::string> &attributeFiles) {
  // Each accessor holds the system or one printer for its own moment only: PAPPL's saving
  // holds the system while it waits for each printer, and a request refused as busy holds its
  // printer while it waits for the system, so the two wait for each other for ever.
  char buffer[1024];
  std::string text;
  text += confLine("DNSSDName", papplSystemGetDNSSDName(system, buffer, sizeof buffer));
  text += confLine("Location", papplSystemGetLocation(system, buffer, sizeof buffer));
  text += confLine("Geolocation", papplSystemGetGeoLocation(system, buffer, sizeof buffer));
  text += confLine("Organization", papplSystemGetOrganization(system, buffer, sizeof buffer));
  text += confLine("OrganizationalUnit", papplSystemGetOrganizationalUnit(system, buffer, sizeof buffer));
  pappl_contact_t contact{};
  papplSystemGetContact(system, &contact);
  text += contactLine(contact);
  text += confLine("AdminGroup", papplSystemGetAdminGroup(system, buffer, sizeof buffer));
  text += confLine("DefaultPrintGroup", papplSystemGetDefaultPrintGroup(system, buffer, sizeof buffer));
  text += confLine("Password", papplSystemGetPassword(system, buffer, sizeof buffer));
  text += "DefaultPrinterID " + std::to_string(papplSystemGetDefaultPrinterID(system)) + "\n";
  int maxWidth = 0, maxHeight = 0;
  size_t maxSize = papplSystemGetMaxImageSize(system, &maxWidth, &maxHeight);
  text += "MaxImageSize " + std::to_string(static_cast<long>(maxSize)) + " " + std::to_string(maxWidth) + " " +
          std::to_string(maxHeight) + "\n";
  text += "NextPrinterID " + std::to_string(papplSystemGetNextPrinterID(system)) + "\n";
  text += confLine("UUID", papplSystemGetUUID(system));

  // The printers are listed with the system held, and read after it is let go.
  std::vector<pappl_printer_t *> printers;
  papplSystemIteratePrinters(system, collectPrinter, &printers);
  for (pappl_printer_t *printer : printers)
    if (!papplPrinterIsDeleted(printer)) text += printerText(printer, spoolDirectory, attributeFiles);
  return text;
}

bool replaceFile(const std::string &path, const std::string &text) {
  std::string fresh = path + ".new";
  int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  bool ok = written == text.size() && fsync(fd) == 0;
  int saved = errno;
  if (close(fd) != 0) ok = false;
  if (!ok || rename(fresh.c_str(), path.c_str()) != 0) {
    if (!ok) errno = saved;
    saved = errno;
    unlink(fresh.c_str());
    errno = saved;
    return false;
  }
  // The rename itself reaches the disk with the directory.
  std::string directory = path.substr(0, path.find_last_of('/') + 1);
  if (int dir = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return true;
}

namespace {

struct StateFile {
  std::string path, spool;
  std::mutex saving;  // the main loop's saves and a stop's
  std::map<std::string, std::string> attributeFiles;  // the ".ipp" files as last written
};

bool saveState(pappl_system_t *system, void *data) {
  auto *state = static_cast<StateFile *>(data);
  std::lock_guard<std::mutex> guard(state->saving);
  if (replaceFile(state->path, stateText(system, state->spool, state->attributeFiles))) return true;
  papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to save the state to '%s': %s", state->path.c_str(),
           std::strerror(errno));
  return false;
}

// Nothing to do: the main loop wakes for it each second and saves what changed since.
bool wakeForSaving(pappl_system_t *, void *) { return true; }

StateFile gState;  // lives as long as the system

}  // namespace

void takeOverStateSaving(pappl_system_t *system, const std::string &path, const std::string &spoolDirectory) {
  StateFile &state = gState;
  state.path = path;
  state.spool = spoolDirectory;
  // A ".new" file is a save that was cut short: the state file itself is whole.
  unlink((path + ".new").c_str());
  papplSystemLoadState(system, path.c_str());
  papplSystemSetSaveCallback(system, saveState, &state);
  papplSystemAddTimerCallback(system, time(nullptr) + 1, 1, wakeForSaving, nullptr);
}

bool saveStateNow(pappl_system_t *system) { return saveState(system, &gState); }
