// Shared libraries that only some jobs need (libcrypto, libcurl) are opened at run
// time, so the others do not pay for mapping them.
#pragma once

#include <dlfcn.h>

#include <functional>

struct JobHost;

// Looks up one function of an opened library into slot; false when it is missing.
template <typename T>
bool bindSymbol(void *library, const char *name, T &slot) {
  slot = reinterpret_cast<T>(dlsym(library, name));
  return slot != nullptr;
}

// Opens soname and binds its functions with bind (false when one is missing). On failure a
// warning saying what the job loses (loss, e.g. "stored credentials cannot be read") goes to host
// (standard error without one) and the result is false. An opened library stays loaded.
bool loadRuntimeLibrary(const JobHost *host, const char *soname, const char *loss,
                        const std::function<bool(void *library)> &bind);
