/*
 * Scans the PPD for lines starting with "*<language>." and maps each one to the text between its
 * first slash and the colon after it; any other line is ignored.
 */
#include "support/ppd_translations.h"

#include <fstream>

std::map<std::string, std::string> ppdTranslations(const std::string &ppdPath, const std::string &language) {
  std::map<std::string, std::string> texts;
  std::ifstream in(ppdPath);
  std::string line, prefix = "*" + language + ".";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) != 0) continue;
    // Each search starts after the previous hit, so only a slash after the space and a colon after
    // that slash count.
    size_t space = line.find(' '), slash = line.find('/', space), colon = line.find(':', slash);
    if (space == std::string::npos || slash == std::string::npos || colon == std::string::npos) continue;
    std::string keyword = line.substr(prefix.size(), space - prefix.size());
    std::string entry = line.substr(space + 1, slash - space - 1);
    texts[keyword == "Translation" ? entry : keyword + " " + entry] = line.substr(slash + 1, colon - slash - 1);
  }
  return texts;
}
