// Owners for the C handles of CUPS and of plain files (library_handles.h holds those of the
// policy client's libraries). Every handle the filters open is held by one of these, so no
// exit path can leak it.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

struct PpdCloser { void operator()(ppd_file_t *p) const { ppdClose(p); } };
using PpdHandle = std::unique_ptr<ppd_file_t, PpdCloser>;

struct CupsFileCloser { void operator()(cups_file_t *f) const { cupsFileClose(f); } };
using CupsFileHandle = std::unique_ptr<cups_file_t, CupsFileCloser>;

struct RasterCloser { void operator()(cups_raster_t *r) const { cupsRasterClose(r); } };
using RasterHandle = std::unique_ptr<cups_raster_t, RasterCloser>;

// A CUPS option list (count and array) with its free function.
struct CupsOptions {
  int count = 0;
  cups_option_t *options = nullptr;

  CupsOptions() = default;
  CupsOptions(const CupsOptions &) = delete;
  CupsOptions &operator=(const CupsOptions &) = delete;
  ~CupsOptions() { cupsFreeOptions(count, options); }

  // Adds the options of a CUPS option string (argument 5 of a filter).
  void parse(const char *text) { if (text) count = cupsParseOptions(text, count, &options); }
  const char *get(const char *name) const { return cupsGetOption(name, count, options); }
  void add(const char *name, const char *value) { count = cupsAddOption(name, value, count, &options); }
};

// Whether option name is set to exactly value (an absent option is no value at all).
inline bool optionIs(const CupsOptions &options, const char *name, std::string_view value) {
  const char *actual = options.get(name);
  return actual && value == actual;
}

// Owner of an open file descriptor (the spool, a settings file, a directory).
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int descriptor = -1) : fd(descriptor) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor &&other) noexcept : fd(other.fd) { other.fd = -1; }
  FileDescriptor &operator=(FileDescriptor &&other) noexcept;
  FileDescriptor(const FileDescriptor &) = delete;
  FileDescriptor &operator=(const FileDescriptor &) = delete;
};

// Owner of a stdio stream.
struct FileCloser { void operator()(FILE *f) const { std::fclose(f); } };
using FileHandle = std::unique_ptr<FILE, FileCloser>;

// A temporary file that is removed when its owner goes away (normal end, refusal or error).
struct TempFile {
  std::string path;

  TempFile() = default;
  TempFile(const TempFile &) = delete;
  TempFile &operator=(const TempFile &) = delete;
  ~TempFile() { remove(); }
  void remove();
};
