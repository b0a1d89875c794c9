#include "printerapp/web_pages.h"

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

// PAPPL 1.3.1's own "Add Printer" page (exported, not declared in its headers).
extern "C" void _papplSystemWebAddPrinter(pappl_client_t *client, pappl_system_t *system);

namespace {

// Whether avahi-daemon answers on its socket.
bool dnssdAvailable() {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, "/run/avahi-daemon/socket", sizeof address.sun_path - 1);
  bool connected = connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// PAPPL 1.3.1's page browses DNS-SD for devices and, without avahi-daemon, ends the whole
// server on an assertion. Without the daemon it is not shown; the command line still adds printers.
bool addPrinterPage(pappl_client_t *client, void *data) {
  if (dnssdAvailable()) {
    _papplSystemWebAddPrinter(client, static_cast<pappl_system_t *>(data));
    return true;
  }
  if (!papplClientHTMLAuthorize(client)) return true;
  if (!papplClientRespond(client, HTTP_STATUS_OK, nullptr, "text/html", 0, 0)) return false;
  papplClientHTMLHeader(client, "Add Printer", 0);
  papplClientHTMLPuts(client,
                      "    <div class=\"content\">\n      <div class=\"row\">\n        <div class=\"col-12\">\n"
                      "          <h1 class=\"title\">Add Printer</h1>\n"
                      "          <p>Finding printers needs avahi-daemon, which is not running. Start it, or add the "
                      "printer with <tt>tavolen-printer-app add</tt>.</p>\n"
                      "        </div>\n      </div>\n    </div>\n");
  papplClientHTMLFooter(client);
  return true;
}

}  // namespace

void registerWebPages(pappl_system_t *system) {
  papplSystemAddResourceCallback(system, "/addprinter", "text/html", addPrinterPage, system);
}
