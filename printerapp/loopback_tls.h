// PAPPL 1.3.1 (verified against 1.3.1) offers its "ipps" printer URI only to clients that are
// not on loopback, yet announces "uri-security-supported" as both "none" and "tls" to everyone:
// a loopback client (the local scheduler, ipptool) sees one printer URI and two securities, and
// IPP Everywhere's checks fail. A server that listens on loopback only therefore runs without
// TLS: none of its clients could be offered it, and the two attributes then agree.
#pragma once

#include <pappl/pappl.h>

// Whether listen (the "listen-hostname" value, "*" for every interface) names only loopback
// addresses.
bool listensOnLoopbackOnly(const char *listen);

// The server options for a server that listens on listen: TLS off when that is loopback only.
pappl_soptions_t serverOptionsForListener(pappl_soptions_t options, const char *listen);
