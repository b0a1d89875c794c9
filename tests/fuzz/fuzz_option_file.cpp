// The settings-file reader over arbitrary file contents and key names, checked against a plain
// model of the file rules with the line bound; and files that are no regular files.
#include "common/fatal.h"
#include "common/option_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The lookup as the file rules state it, on the whole text at once.
std::optional<std::string> modelLookup(std::string_view file, std::string_view key) {
  size_t pos = 0;
  while (pos < file.size()) {
    size_t newline = file.find('\n', pos);
    std::string_view line = file.substr(pos, newline == std::string_view::npos ? newline : newline - pos);
    pos = newline == std::string_view::npos ? file.size() : newline + 1;
    line = line.substr(0, kSettingsLineBytes);
    size_t start = line.find_first_not_of('=');
    if (start == std::string_view::npos) continue;
    size_t equals = line.find('=', start);
    if (equals == std::string_view::npos || line.substr(start, equals - start) != key) continue;
    if (equals + 1 == line.size()) return std::nullopt;
    return std::string(line.substr(equals + 1));
  }
  return std::nullopt;
}

// A directory, a FIFO and a link to /dev/zero in place of the file.
const std::string &oddFile(char kind) {
  static const std::string base = "/tmp/tav-fuzz-option-file-" + std::to_string(getpid());
  static const std::string dir = base + ".d", fifo = base + ".p", zero = base + ".z";
  static const bool made = [] {
    mkdir(dir.c_str(), 0700);
    mkfifo(fifo.c_str(), 0600);
    symlink("/dev/zero", zero.c_str());
    std::atexit([] {
      rmdir(dir.c_str());
      unlink(fifo.c_str());
      unlink(zero.c_str());
      unlink((base + ".cfg").c_str());
    });
    return true;
  }();
  (void)made;
  return kind == 'd' ? dir : kind == 'p' ? fifo : zero;
}

}  // namespace

// Input: one byte for the kind of file ('d' directory, 'p' FIFO, 'z' /dev/zero, anything else a
// regular file), the key to look up up to the first line end, then the file's contents.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string path = "/tmp/tav-fuzz-option-file-" + std::to_string(getpid()) + ".cfg";
  if (size == 0) return 0;
  const char kind = static_cast<char>(data[0]);
  std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
  size_t newline = text.find('\n');
  std::string key = newline == std::string::npos ? text : text.substr(0, newline);
  std::string file = newline == std::string::npos ? std::string() : text.substr(newline + 1);

  if (kind == 'd' || kind == 'p' || kind == 'z') {
    std::string problem;
    if (lookupSettingsFile(oddFile(kind), key, problem) || problem.empty()) __builtin_trap();
    try {
      lookupOptionFile(oddFile(kind), key);
      __builtin_trap();  // must be refused
    } catch (const FatalError &) {
    }
    return 0;
  }

  if (FILE *f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  auto value = lookupOptionFile(path, key);
  if (value != modelLookup(file, key)) __builtin_trap();
  if (value) {
    if (value->empty() || value->size() >= kSettingsLineBytes) __builtin_trap();
    firstSemicolonPiece(*value);
  }
  return 0;
}
