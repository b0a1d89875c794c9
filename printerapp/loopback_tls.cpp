/*
 * Resolves the listen hostname and, when every address it yields is loopback, adds PAPPL's no-TLS
 * option to the server options.
 */
#include "printerapp/loopback_tls.h"

#include <cstring>

bool listensOnLoopbackOnly(const char *listen) {
  // A missing hostname or "*" counts as not loopback-only, so TLS stays on.
  if (!listen || std::strcmp(listen, "*") == 0) return false;
  http_addrlist_t *addresses = httpAddrGetList(listen, AF_UNSPEC, nullptr);
  if (!addresses) return false;  // PAPPL will not listen there either; leave its options alone
  bool loopback = true;
  // A single non-loopback address makes the whole result false.
  for (http_addrlist_t *a = addresses; a; a = a->next) loopback = loopback && httpAddrLocalhost(&a->addr);
  httpAddrFreeList(addresses);
  return loopback;
}

pappl_soptions_t serverOptionsForListener(pappl_soptions_t options, const char *listen) {
  return listensOnLoopbackOnly(listen) ? (options | PAPPL_SOPTIONS_NO_TLS) : options;
}
