#include "common/option_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

bool safePathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// Owner for the stdio handle of one lookup.
struct FileCloser { void operator()(FILE *f) const { std::fclose(f); } };

}  // namespace

std::string optionFileRoot() {
  const char *root = std::getenv("TAVOLEN_OPTION_ROOT");
  return root && *root ? root : "/usr/share/tavolen";
}

std::optional<std::string> optionFilePath(std::string_view user, std::string_view queue) {
  if (!safePathComponent(user) || !safePathComponent(queue)) return std::nullopt;
  std::string path = optionFileRoot();
  path += '/';
  path += user;
  path += '/';
  path += queue;
  path += ".cfg";
  if (path.size() > 255) return std::nullopt;
  return path;
}

std::optional<std::string> lookupOptionFile(const std::string &path, std::string_view name) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
  if (!file) return std::nullopt;
  char *line = nullptr;
  size_t capacity = 0;
  std::optional<std::string> found;
  ssize_t length;
  while ((length = getline(&line, &capacity, file.get())) > 0) {
    std::string_view text(line, static_cast<size_t>(length));
    if (text.back() == '\n') text.remove_suffix(1);
    size_t start = text.find_first_not_of('=');
    if (start == std::string_view::npos) continue;
    size_t equals = text.find('=', start);
    if (equals == std::string_view::npos) continue;
    if (text.substr(start, equals - start) != name) continue;
    std::string_view value = text.substr(equals + 1);
    if (!value.empty()) found = std::string(value);
    break;
  }
  std::free(line);
  return found;
}

std::optional<std::string> firstSemicolonPiece(std::string_view value) {
  size_t start = value.find_first_not_of(';');
  if (start == std::string_view::npos) return std::nullopt;
  size_t end = value.find(';', start);
  return std::string(value.substr(start, end == std::string_view::npos ? end : end - start));
}

std::optional<std::string> readOptionFileValue(char *const *argv, std::string_view name) {
  auto path = optionFilePath(argv[2], argv[0]);
  if (!path) return std::nullopt;
  auto value = lookupOptionFile(*path, name);
  if (!value) return std::nullopt;
  return firstSemicolonPiece(*value);
}
