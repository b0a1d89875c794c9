// The printer option file: per-user, per-queue NAME=VALUE lines written by other tools.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Directory that holds USER/QUEUE.cfg: "/usr/share/tavolen", or $TAVOLEN_OPTION_ROOT when set.
std::string optionFileRoot();

// ROOT/USER/QUEUE.cfg, or none when a name could leave the directory (contains "/", is "." or
// "..", is empty) or the path exceeds 255 bytes.
std::optional<std::string> optionFilePath(std::string_view user, std::string_view queue);

// The whole VALUE of the first line whose NAME equals name; none when the file cannot be read,
// the name is not there or the value is empty. Reads the file anew on every call.
std::optional<std::string> lookupOptionFile(const std::string &path, std::string_view name);

// The first non-empty piece of a value cut at ";" (none when there is none).
std::optional<std::string> firstSemicolonPiece(std::string_view value);

// tavfilter's lookup: the option file of user argv[2] for queue argv[0], value cut at ";".
std::optional<std::string> readOptionFileValue(char *const *argv, std::string_view name);
