// Shared libraries that only some jobs need (libcrypto, libcurl) are opened at run
// time, so the others do not pay for mapping them.
#pragma once

#include <dlfcn.h>

inline void *openRuntimeLibrary(const char *soname) { return dlopen(soname, RTLD_NOW | RTLD_LOCAL); }

// Looks up one function of an opened library into slot; false when it is missing.
template <typename T>
bool bindSymbol(void *library, const char *name, T &slot) {
  slot = reinterpret_cast<T>(dlsym(library, name));
  return slot != nullptr;
}
