/*
 * Formats the current local time; 16 bytes hold the 13-character stamp and its terminating zero.
 */
#include "common/date_stamp.h"

#include <ctime>

std::string dateStamp() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%y%m%d %H%M%S", &local);
  return text;
}
