#include "printerapp/web_pages.h"

#include "printerapp/drivers.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The port of a network printer named without one: raw printing (AppSocket/JetDirect).
constexpr int kSocketPort = 9100;

struct FoundDevice {
  std::string info, uri, id;
};

bool collectDevice(const char *info, const char *uri, const char *id, void *data) {
  static_cast<std::vector<FoundDevice> *>(data)->push_back({info ? info : "", uri ? uri : "", id ? id : ""});
  return false;  // keep listing
}

// The printers attached to this machine (USB, and any local scheme added to PAPPL). Network
// printers are named by address: PAPPL 1.3.1's DNS-SD browse ends the whole server on an
// assertion when avahi-daemon is not running, and SNMP would broadcast on every network.
std::vector<FoundDevice> localDevices() {
  std::vector<FoundDevice> found;
  papplDeviceList(PAPPL_DEVTYPE_LOCAL, collectDevice, &found, nullptr, nullptr);
  return found;
}

// "host" or "host:port" as a socket device URI; empty with why when it is not one. Only the
// characters of host names and IPv4/IPv6 addresses pass, so the value cannot reach another part
// of the URI.
std::string socketUri(const char *given, const char *&problem) {
  std::string host = given ? given : "";
  int port = kSocketPort;
  size_t colon = host.rfind(':');
  if (colon != std::string::npos && host.find(']', colon) == std::string::npos &&
      (host.front() == '[' || host.find(':') == colon)) {
    char *end = nullptr;
    errno = 0;
    long parsed = std::strtol(host.c_str() + colon + 1, &end, 10);
    if (errno || *end || parsed <= 0 || parsed > 65535 || end == host.c_str() + colon + 1) {
      problem = "Bad port number.";
      return "";
    }
    port = static_cast<int>(parsed);
    host.resize(colon);
  }
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  bool valid = !host.empty() && host.size() < 256;
  for (char c : host)
    valid = valid && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':');
  if (!valid) {
    problem = "Please enter a hostname or IP address for the printer.";
    return "";
  }
  http_addrlist_t *addresses = httpAddrGetList(host.c_str(), AF_UNSPEC, std::to_string(port).c_str());
  if (!addresses) {
    problem = "Unable to look up the printer's address.";
    return "";
  }
  httpAddrFreeList(addresses);
  char uri[1024];
  httpAssembleURI(HTTP_URI_CODING_ALL, uri, sizeof uri, "socket", nullptr, host.c_str(), port, "/");
  return uri;
}

bool knownDriver(const std::string &name) {
  int count = 0;
  pappl_pr_driver_t *drivers = driverList(count);
  for (int i = 0; i < count; ++i)
    if (name == drivers[i].name) return true;
  return false;
}

// Printer names become URI paths and file names in PAPPL: printable text of a bounded length.
bool validPrinterName(const std::string &name) {
  if (name.empty() || name.size() > 127) return false;
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

// The values of a submitted form (empty when none was sent).
struct AddPrinterForm {
  std::string name, driver, device, hostname;
};

// Adds the printer the form asks for; on success redirects to its page and returns null,
// else returns why not (the form is shown again with it).
const char *addPrinter(pappl_client_t *client, pappl_system_t *system, const AddPrinterForm &form,
                       const std::vector<FoundDevice> &devices) {
  if (!validPrinterName(form.name)) return "Please enter a printer name.";
  if (!knownDriver(form.driver)) return "Please choose a driver.";
  std::string uri, id;
  const char *problem = nullptr;
  if (form.device == "socket") {
    uri = socketUri(form.hostname.c_str(), problem);
    if (uri.empty()) return problem;
  } else {
    for (const FoundDevice &device : devices)
      if (device.uri == form.device) uri = device.uri, id = device.id;
    if (uri.empty()) return "Please choose a device.";
  }
  pappl_printer_t *printer =
      papplPrinterCreate(system, 0, form.name.c_str(), form.driver.c_str(), id.empty() ? nullptr : id.c_str(), uri.c_str());
  if (!printer) return errno == EEXIST ? "A printer with that name already exists." : "Unable to add the printer.";
  char path[256];
  papplPrinterGetPath(printer, nullptr, path, sizeof path);
  papplClientRespondRedirect(client, HTTP_STATUS_FOUND, path);
  return nullptr;
}

void showForm(pappl_client_t *client, const AddPrinterForm &form, const std::vector<FoundDevice> &devices,
              const char *status) {
  auto loc = [client](const char *text) { return papplClientGetLocString(client, text); };
  papplClientHTMLHeader(client, loc("Add Printer"), 0);
  papplClientHTMLPrintf(client,
                        "    <div class=\"content\">\n      <div class=\"row\">\n        <div class=\"col-12\">\n"
                        "          <h1 class=\"title\">%s</h1>\n",
                        loc("Add Printer"));
  if (status) papplClientHTMLPrintf(client, "          <div class=\"banner\">%s</div>\n", loc(status));
  papplClientHTMLStartForm(client, "/addprinter", false);
  papplClientHTMLPrintf(client,
                        "          <table class=\"form\">\n            <tbody>\n"
                        "              <tr><th><label for=\"printer_name\">%s:</label></th><td><input type=\"text\" "
                        "name=\"printer_name\" id=\"printer_name\" required maxlength=\"127\" value=\"%s\"></td></tr>\n"
                        "              <tr><th><label for=\"device_uri\">%s:</label></th><td><select name=\"device_uri\" "
                        "id=\"device_uri\"><option value=\"socket\">%s</option>",
                        loc("Name"), form.name.c_str(), loc("Device"), loc("Network Printer"));
  for (const FoundDevice &device : devices)
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", device.uri.c_str(),
                          device.uri == form.device ? " selected" : "", device.info.c_str());
  papplClientHTMLPrintf(client,
                        "</select></td></tr>\n"
                        "              <tr><th><label for=\"hostname\">%s:</label></th><td><input type=\"text\" "
                        "name=\"hostname\" id=\"hostname\" placeholder=\"printer.example.org:9100\" value=\"%s\"></td></tr>\n"
                        "              <tr><th><label for=\"driver_name\">%s:</label></th><td><select name=\"driver_name\" "
                        "id=\"driver_name\">",
                        loc("Hostname/IP Address"), form.hostname.c_str(), loc("Driver Name"));
  int count = 0;
  pappl_pr_driver_t *drivers = driverList(count);
  for (int i = 0; i < count; ++i)
    papplClientHTMLPrintf(client, "<option value=\"%s\"%s>%s</option>", drivers[i].name,
                          form.driver == drivers[i].name ? " selected" : "", loc(drivers[i].description));
  papplClientHTMLPrintf(client,
                        "</select></td></tr>\n"
                        "              <tr><th></th><td><input type=\"submit\" value=\"%s\"></td></tr>\n"
                        "            </tbody>\n          </table>\n          </form>\n"
                        "        </div>\n      </div>\n    </div>\n",
                        loc("Add Printer"));
  papplClientHTMLFooter(client);
}

// Our own "Add Printer" page on PAPPL's public calls: PAPPL 1.3.1 exports its own page only as
// a private symbol, and that page browses DNS-SD. Administrators only (PAPPL asks the admin
// group, or admits the local socket).
bool addPrinterPage(pappl_client_t *client, void *data) {
  auto *system = static_cast<pappl_system_t *>(data);
  if (!papplClientHTMLAuthorize(client)) return true;
  std::vector<FoundDevice> devices = localDevices();
  AddPrinterForm form;
  const char *status = nullptr;
  if (papplClientGetMethod(client) == HTTP_STATE_POST) {
    cups_option_t *values = nullptr;
    int count = papplClientGetForm(client, &values);
    auto value = [&](const char *name) {
      const char *found = cupsGetOption(name, count, values);
      return std::string(found ? found : "");
    };
    form = {value("printer_name"), value("driver_name"), value("device_uri"), value("hostname")};
    if (count == 0)
      status = "Invalid form data.";
    else if (!papplClientIsValidForm(client, count, values))
      status = "Invalid form submission.";
    else
      status = addPrinter(client, system, form, devices);
    cupsFreeOptions(count, values);
    if (!status) return true;  // redirected to the new printer
  }
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
  showForm(client, form, devices, status);
  return true;
}

}  // namespace

void registerWebPages(pappl_system_t *system) {
  papplSystemAddResourceCallback(system, "/addprinter", "text/html", addPrinterPage, system);
}
