/*
 * Carries out the client side of job submission. withOurSubmit rewrites the command line so that a
 * named or implied "submit" runs kSubmitCommand instead, and PAPPL then calls submitCommand.
 * submitCommand picks the destination: either a printer URI reached directly, or the local
 * server's socket with a named or default printer. It then sends one Print-Job request per file
 * and fetches the printer's attributes again before each one. addJobOptions maps a fixed set of
 * "-o" options by hand; any other option is typed from the printer's "-supported" attribute or
 * dropped. Standard input is first copied to a temporary file, which is removed at the end.
 */
#include "printerapp/submit_command.h"

#include "common/handles.h"
#include "printerapp/ipp_ppd_tables.h"

#include <pappl/pappl.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

// The client's IPP messages and its connection.
struct IppDeleter { void operator()(ipp_t *m) const { ippDelete(m); } };
using IppHandle = std::unique_ptr<ipp_t, IppDeleter>;
struct HttpCloser { void operator()(http_t *h) const { httpClose(h); } };
using HttpHandle = std::unique_ptr<http_t, HttpCloser>;

// PAPPL's sub-commands, and its options that take the next argument.
const char *const kSubcommands[] = {"add",    "autoadd", "cancel",  "default",  "delete", "devices",
                                    "drivers", "jobs",    "modify",  "options",  "pause",  "printers",
                                    "resume",  "server",  "shutdown", "status", "submit"};

// True only for a lone short option such as "-o" or "-d", whose value is the next argument.
// "-dfoo" carries its value inline and returns false. The arg[1] test matters because strchr would
// match the set's terminating character for '\0'.
bool takesValue(const char *arg) {
  return arg[0] == '-' && arg[1] && std::strchr("dhjmnotuv", arg[1]) && arg[2] == '\0';
}

// Exact, case-sensitive match against kSubcommands, so kSubmitCommand itself ("submit-job") is not
// recognised here.
bool isSubcommand(const char *arg) {
  for (const char *name : kSubcommands)
    if (std::strcmp(arg, name) == 0) return true;
  return false;
}

// A whole decimal number within the bounds, else nothing.
bool parseInteger(const char *text, int low, int high, int &value) {
  // errno is cleared first because strtol sets it only on overflow. end == text rejects text with
  // no digits, and *end rejects trailing characters: "12a" fails, "12" succeeds. The bounds then
  // apply, so "0" fails when low is 1.
  char *end = nullptr;
  errno = 0;
  long parsed = std::strtol(text, &end, 10);
  if (end == text || *end || errno == ERANGE || parsed < low || parsed > high) return false;
  value = static_cast<int>(parsed);
  return true;
}

// An enum by its keyword ("staple") or its number ("4"), as lp takes both.
int enumValue(const char *attribute, const std::string &text) {
  int value = 0;
  // Only a positive number counts as a number, so "0" or "-3" is looked up as a keyword instead.
  // "4" becomes 4 and "staple" goes to ippEnumValue.
  if (parseInteger(text.c_str(), 1, INT_MAX, value)) return value;
  return ippEnumValue(attribute, text.c_str());
}

// Splits on commas and skips empty items, without trimming spaces: "a,,b," gives {"a", "b"}, and
// "a, b" gives {"a", " b"}. An empty text gives an empty list.
std::vector<std::string> commaList(const char *text) {
  std::vector<std::string> values;
  std::string value;
  for (const char *p = text;; ++p) {
    if (*p == ',' || *p == '\0') {
      if (!value.empty()) values.push_back(value);
      value.clear();
      if (!*p) break;
    } else {
      value += *p;
    }
  }
  return values;
}

// A value that enumValue does not turn into a positive number is dropped. If none are left, the
// attribute is not added at all.
void addEnums(ipp_t *request, const char *name, const char *text) {
  std::vector<int> values;
  for (const std::string &value : commaList(text))
    if (int number = enumValue(name, value); number > 0) values.push_back(number);
  if (!values.empty())
    ippAddIntegers(request, IPP_TAG_JOB, IPP_TAG_ENUM, name, static_cast<int>(values.size()), values.data());
}

// "finishing-template=staple" (or several, comma-separated) as lp sends it: one finishings-col each.
void addFinishingTemplates(ipp_t *request, const char *text) {
  ipp_attribute_t *attr = nullptr;
  for (const std::string &name : commaList(text)) {
    IppHandle col(ippNew());
    ippAddString(col.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "finishing-template", nullptr, name.c_str());
    // The first template creates the attribute; each later one goes into the next free index,
    // ippGetCount(attr). So "staple,punch" yields a single finishings-col attribute with two
    // collection values, not two attributes.
    if (!attr) attr = ippAddCollection(request, IPP_TAG_JOB, "finishings-col", col.get());
    else ippSetCollection(request, &attr, ippGetCount(attr), col.get());
  }
}

// media-col when a source, type or tracking is named (as PAPPL's own submit does), else media.
void addMedia(ipp_t *request, int numOptions, cups_option_t *options) {
  const char *media = cupsGetOption("media", numOptions, options);
  const char *source = cupsGetOption("media-source", numOptions, options);
  const char *type = cupsGetOption("media-type", numOptions, options);
  // With neither a source nor a type, only the plain media keyword is sent, and nothing at all if
  // media is unset too.
  if (!source && !type) {
    if (media) ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "media", nullptr, media);
    return;
  }
  IppHandle col(ippNew());
  // media-size is filled only when pwgMediaForPWG knows the name, in PWG units of hundredths of a
  // millimetre; "iso_a4_210x297mm" gives 21000 by 29700. For an unknown name the collection
  // carries only the source and type.
  if (pwg_media_t *pwg = media ? pwgMediaForPWG(media) : nullptr) {
    IppHandle size(ippNew());
    ippAddInteger(size.get(), IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", pwg->width);
    ippAddInteger(size.get(), IPP_TAG_ZERO, IPP_TAG_INTEGER, "y-dimension", pwg->length);
    ippAddCollection(col.get(), IPP_TAG_ZERO, "media-size", size.get());
  }
  if (source) ippAddString(col.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-source", nullptr, source);
  if (type) ippAddString(col.get(), IPP_TAG_ZERO, IPP_TAG_KEYWORD, "media-type", nullptr, type);
  ippAddCollection(request, IPP_TAG_JOB, "media-col", col.get());
}

void addResolution(ipp_t *request, const char *text) {
  int x = 0, y = 0;
  char units[16] = "";
  // "600x300dpi" matches the first pattern: x 600, y 300. "600dpi" fails there at the missing 'x'
  // and matches the second: x and y both 600. Bare "600" has no units, matches neither, and adds
  // nothing. Any unit other than "dpcm" counts as per inch, and %15s keeps the units within the
  // 16-byte buffer.
  if (std::sscanf(text, "%dx%d%15s", &x, &y, units) != 3) {
    if (std::sscanf(text, "%d%15s", &x, units) != 2) return;
    y = x;
  }
  ippAddResolution(request, IPP_TAG_JOB, "printer-resolution",
                   std::strcmp(units, "dpcm") == 0 ? IPP_RES_PER_CM : IPP_RES_PER_INCH, x, y);
}

void addPageRanges(ipp_t *request, const char *text) {
  char *end = nullptr;
  // Only the first range is read: "3-7,9" gives 3 to 7, "-5" gives 1 to 5 and "4-" gives 4 to
  // INT_MAX. end is set only when a leading number was parsed, so otherwise parsing of the rest
  // starts at the text itself.
  long first = std::isdigit(static_cast<unsigned char>(*text)) ? std::strtol(text, &end, 10) : 1;
  const char *rest = end ? end : text;
  if (*rest == '-') ++rest;
  long last = std::isdigit(static_cast<unsigned char>(*rest)) ? std::strtol(rest, nullptr, 10) : INT_MAX;
  // first >= 1 rejects "0-3", last >= first rejects "7-3", and the INT_MAX bound keeps a long that
  // would not fit out of the int casts.
  if (first >= 1 && last >= first && last <= INT_MAX)
    ippAddRange(request, IPP_TAG_JOB, "page-ranges", static_cast<int>(first), static_cast<int>(last));
}

// Options that are sent some other way, or not as job attributes at all.
bool handledApart(const char *name) {
  // media-source and media-type are listed because addMedia folds them into media-col, and
  // copies/num-copies because addJobOptions range-checks them itself.
  static const char *const kNames[] = {
      "printer-name", "printer-uri", "job-name", "document-format", "server-hostname", "media", "media-source",
      "media-type", "copies", "num-copies", "finishings", "finishing-template", "job-account-id",
      "orientation-requested", "print-quality", "printer-resolution", "page-ranges"};
  for (const char *known : kNames)
    if (std::strcmp(name, known) == 0) return true;
  return false;
}

bool isVendorAttribute(const char *name) {
  // vendorAttributes() comes from ipp_ppd_tables.h; names are compared exactly.
  for (const VendorAttribute &attribute : vendorAttributes())
    if (std::strcmp(name, attribute.name) == 0) return true;
  return false;
}

bool listed(ipp_attribute_t *attr, const char *name) {
  // True when any string value of the attribute equals name exactly.
  for (int i = 0; i < ippGetCount(attr); ++i)
    if (const char *value = ippGetString(attr, i, nullptr); value && std::strcmp(value, name) == 0) return true;
  return false;
}

// Any other option the printer takes at job creation (or one of our vendor attributes, which
// the printer keeps per job and so does not list), in the syntax of its "-supported" values:
// free text where it has none.
void addByPrinterSyntax(ipp_t *request, const char *name, const char *value, ipp_t *supported) {
  // Options neither listed as creation attributes nor vendor attributes are silently dropped.
  ipp_attribute_t *creation = ippFindAttribute(supported, "job-creation-attributes-supported", IPP_TAG_KEYWORD);
  if (!isVendorAttribute(name) && !listed(creation, name)) return;
  ipp_attribute_t *values = ippFindAttribute(supported, (std::string(name) + "-supported").c_str(), IPP_TAG_ZERO);
  int number = 0;
  // The value tag of "<name>-supported" picks the syntax. For a boolean, only the exact text
  // "true" is true, so "yes" becomes false. For an integer or a range, such as 0 to 100, "50" is
  // sent as integer 50, while "5o" fails parseInteger and is omitted; the number is not checked
  // against the range. Keywords are not checked against the listed values either. With no
  // "-supported" attribute or any other tag, the value goes as text.
  switch (values ? ippGetValueTag(values) : IPP_TAG_TEXT) {
    case IPP_TAG_BOOLEAN: ippAddBoolean(request, IPP_TAG_JOB, name, std::strcmp(value, "true") == 0); break;
    case IPP_TAG_INTEGER:
    case IPP_TAG_RANGE:
      if (parseInteger(value, INT_MIN, INT_MAX, number)) ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, name, number);
      break;
    case IPP_TAG_KEYWORD: ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, name, nullptr, value); break;
    case IPP_TAG_ENUM: addEnums(request, name, value); break;
    default: ippAddString(request, IPP_TAG_JOB, IPP_TAG_TEXT, name, nullptr, value); break;
  }
}

// PAPPL's local socket for the server of this user, or root's (as PAPPL's commands look).
HttpHandle connectToServer(const char *baseName) {
  char path[1024];
  // The per-user socket is "<temp dir>/<baseName><uid>.sock", for example "/tmp/app1000.sock" for
  // base "app" and uid 1000. The connection blocks, with a 30-second timeout.
  uid_t uid = getuid();
  std::snprintf(path, sizeof path, "%s/%s%d.sock", papplGetTempDir(), baseName, static_cast<int>(uid));
  HttpHandle http(httpConnect2(path, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr));
  // Only a non-root user falls back to the shared socket, under SNAP_COMMON when set, else under
  // /run.
  if (!http && uid != 0) {
    const char *common = std::getenv("SNAP_COMMON");
    std::snprintf(path, sizeof path, "%s/%s.sock", common ? common : "/run", baseName);
    http.reset(httpConnect2(path, 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr));
  }
  return http;
}

// A printer named by its URI ("-u"): reached directly, as PAPPL's submit does.
HttpHandle connectToUri(const char *baseName, const char *uri, std::string &resource) {
  char scheme[32], userpass[256], host[256], path[1024];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host, sizeof host,
                      &port, path, sizeof path) < HTTP_URI_STATUS_OK ||
      (std::strcmp(scheme, "ipp") != 0 && std::strcmp(scheme, "ipps") != 0)) {
    std::fprintf(stderr, "%s: Bad printer URI '%s'.\n", baseName, uri);
    return nullptr;
  }
  resource = path;
  // Encryption is forced for ipps and for port 443; otherwise it is used only if the server asks
  // for it.
  http_encryption_t encryption = std::strcmp(scheme, "ipps") == 0 || port == 443 ? HTTP_ENCRYPTION_ALWAYS
                                                                                 : HTTP_ENCRYPTION_IF_REQUESTED;
  HttpHandle http(httpConnect2(host, port, nullptr, AF_UNSPEC, encryption, 1, 30000, nullptr));
  if (!http) std::fprintf(stderr, "%s: Unable to connect to printer at '%s:%d'.\n", baseName, host, port);
  return http;
}

std::string defaultPrinter(http_t *http) {
  ipp_t *request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  // cupsDoRequest takes the request and frees it, so only the response needs a handle. A failed
  // request or a missing name yields "", which submitCommand treats as having no default printer.
  IppHandle response(cupsDoRequest(http, request, "/ipp/system"));
  const char *name = ippGetString(ippFindAttribute(response.get(), "printer-name", IPP_TAG_NAME), 0, nullptr);
  return name ? name : "";
}

IppHandle printerAttributes(http_t *http, const std::string &uri, const std::string &resource) {
  ipp_t *request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
  return IppHandle(cupsDoRequest(http, request, resource.c_str()));
}

// A copy of standard input, for "submit" without files: libcups sends a named file.
std::string copyStandardInput(const char *baseName) {
  char name[1024];
  FileDescriptor out(cupsTempFd(name, sizeof name));
  if (out.fd < 0) {
    std::fprintf(stderr, "%s: Unable to create temporary file: %s\n", baseName, std::strerror(errno));
    return {};
  }
  char buffer[65536];
  size_t total = 0;
  ssize_t bytes;
  // A read error ends the loop the same way end of input does. If nothing was read by then, the
  // file counts as empty and is removed.
  while ((bytes = read(0, buffer, sizeof buffer)) > 0) {
    if (write(out.fd, buffer, static_cast<size_t>(bytes)) != bytes) {
      std::fprintf(stderr, "%s: Unable to write to temporary file: %s\n", baseName, std::strerror(errno));
      unlink(name);
      return {};
    }
    total += static_cast<size_t>(bytes);
  }
  if (total == 0) {
    std::fprintf(stderr, "%s: Empty print file received on the standard input.\n", baseName);
    unlink(name);
    return {};
  }
  // An empty string means failure; on success the caller owns the file and unlinks it after
  // sending.
  return name;
}

}  // namespace

std::vector<char *> withOurSubmit(int argc, char *argv[]) {
  std::vector<char *> args(argv, argv + argc);
  // The returned vector holds non-const char pointers, so the name is copied into static storage
  // that outlives the call.
  static char ours[sizeof kSubmitCommand];
  std::memcpy(ours, kSubmitCommand, sizeof ours);
  int named = -1;
  // Options are passed over, and "--" or a lone value-taking option also skips the following
  // argument. Non-option words that are not sub-commands, such as file names, are passed over too.
  // So "app -o x=y file.pdf" finds no sub-command.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0 || takesValue(argv[i])) {
      ++i;
      continue;
    }
    if (argv[i][0] == '-' && argv[i][1]) continue;
    if (isSubcommand(argv[i])) {
      // Another sub-command leaves the command line untouched; "submit" is swapped in place.
      if (std::strcmp(argv[i], "submit") != 0) return args;
      named = i;
      break;
    }
  }
  // Without any sub-command, kSubmitCommand is appended last: "app file.pdf" becomes "app file.pdf
  // submit-job".
  if (named > 0) args[static_cast<size_t>(named)] = ours;
  else args.push_back(ours);
  return args;
}

void addJobOptions(ipp_t *request, int numOptions, cups_option_t *options, ipp_t *supported) {
  int number = 0;
  const char *copies = cupsGetOption("copies", numOptions, options);
  // copies wins over num-copies; a value outside 1 to 9999, or non-numeric, sends no copies
  // attribute.
  if (!copies) copies = cupsGetOption("num-copies", numOptions, options);
  if (copies && parseInteger(copies, 1, 9999, number))
    ippAddInteger(request, IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", number);
  addMedia(request, numOptions, options);
  for (const char *name : {"finishings", "orientation-requested", "print-quality"})
    if (const char *value = cupsGetOption(name, numOptions, options)) addEnums(request, name, value);
  if (const char *value = cupsGetOption("finishing-template", numOptions, options)) addFinishingTemplates(request, value);
  if (const char *value = cupsGetOption("job-account-id", numOptions, options))
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_NAME, "job-account-id", nullptr, value);
  if (const char *value = cupsGetOption("printer-resolution", numOptions, options)) addResolution(request, value);
  if (const char *value = cupsGetOption("page-ranges", numOptions, options)) addPageRanges(request, value);
  // The generic pass runs last and skips every option already mapped above or taken by
  // submitCommand.
  for (int i = 0; i < numOptions; ++i)
    if (!handledApart(options[i].name)) addByPrinterSyntax(request, options[i].name, options[i].value, supported);
}

int submitCommand(const char *baseName, int numOptions, cups_option_t *options, int numFiles, char **files, void *) {
  std::vector<std::string> paths(files, files + numFiles);
  // Standard input is read only when no files are named and it is not a terminal; at a terminal
  // this ends in "No files to print".
  bool fromInput = paths.empty() && !isatty(0);
  if (fromInput) {
    std::string copy = copyStandardInput(baseName);
    if (copy.empty()) return 1;
    paths.push_back(copy);
  }
  if (paths.empty()) {
    std::fprintf(stderr, "%s: No files to print.\n", baseName);
    return 1;
  }
  int status = 0;
  const char *named = cupsGetOption("printer-name", numOptions, options);
  const char *printerUri = cupsGetOption("printer-uri", numOptions, options);
  std::string printer = named ? named : "", resource, uri;
  HttpHandle http;
  // status stays 0 only when a connection exists and, for the local server, a printer name is
  // known; otherwise the loop below sends nothing.
  if (printerUri) {
    http = connectToUri(baseName, printerUri, resource);
    uri = printerUri;
    status = http ? 0 : 1;
  } else if (!(http = connectToServer(baseName))) {
    std::fprintf(stderr, "%s: No server is running.\n", baseName);
    status = 1;
  } else if (printer.empty() && (printer = defaultPrinter(http.get())).empty()) {
    std::fprintf(stderr, "%s: No default printer available.\n", baseName);
    status = 1;
  } else {
    resource = "/ipp/print/" + printer;
    char assembled[1024];
    // The printer-uri names localhost and the same resource the request is posted to, with the
    // printer name escaped as URI coding requires.
    httpAssembleURI(HTTP_URI_CODING_ALL, assembled, sizeof assembled, "ipp", nullptr, "localhost", 0, resource.c_str());
    uri = assembled;
  }
  const char *jobName = cupsGetOption("job-name", numOptions, options);
  const char *format = cupsGetOption("document-format", numOptions, options);
  // The loop stops at the first failed file, so later files are not sent.
  for (size_t i = 0; status == 0 && i < paths.size(); ++i) {
    const std::string &path = paths[i];
    // The name is the part after the last '/': "/tmp/a.pdf" gives "a.pdf". With no '/', rfind's
    // npos plus one wraps to 0, so "a.pdf" stays whole.
    std::string documentName = fromInput ? "(stdin)" : path.substr(path.rfind('/') + 1);
    // The printer's attributes are fetched for each file because addJobOptions types the generic
    // options from them.
    IppHandle supported = printerAttributes(http.get(), uri, resource);
    ipp_t *request = ippNewRequest(IPP_OP_PRINT_JOB);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, jobName ? jobName : documentName.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "document-name", nullptr, documentName.c_str());
    if (format) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format);
    addJobOptions(request, numOptions, options, supported.get());
    // cupsDoFileRequest sends the file as the document and frees the request. A response without a
    // job-id counts as a failure, whatever else it holds.
    IppHandle response(cupsDoFileRequest(http.get(), request, resource.c_str(), path.c_str()));
    ipp_attribute_t *id = ippFindAttribute(response.get(), "job-id", IPP_TAG_INTEGER);
    if (!id) {
      std::fprintf(stderr, "%s: Unable to print '%s': %s\n", baseName, path.c_str(), cupsLastErrorString());
      status = 1;
    } else {
      // The ID is printed alone for a URI destination, and as "<printer>-<id>" for a local
      // printer, e.g. "office-12".
      if (printerUri) std::printf("%d\n", ippGetInteger(id, 0));
      else std::printf("%s-%d\n", printer.c_str(), ippGetInteger(id, 0));
    }
  }
  // The standard-input copy is removed on every path once it exists, including failed connections.
  if (fromInput) unlink(paths.front().c_str());
  return status;
}
