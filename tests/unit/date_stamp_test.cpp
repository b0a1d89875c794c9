#include "common/date_stamp.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
struct TimeZone {
  std::optional<std::string> saved;
  explicit TimeZone(const char *zone) {
    if (const char *old = std::getenv("TZ")) saved = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    saved ? setenv("TZ", saved->c_str(), 1) : unsetenv("TZ");
    tzset();
  }
};

std::string utcStamp(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%y%m%d %H%M%S", &utc);
  return text;
}

// The stamp is local time: in a zone 14 hours east of UTC it shows UTC plus 14 hours, taken
// between two readings of the clock.
TEST(DateStamp, LocalTimeAsTwoDigitDateAndTime) {
  TimeZone zone("TAV-14");
  constexpr std::time_t kShift = 14 * 3600;
  const std::time_t before = std::time(nullptr);
  const std::string stamp = dateStamp();
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(stamp.size(), 13u);
  bool matches = false;
  for (std::time_t t = before; t <= after; ++t) matches = matches || stamp == utcStamp(t + kShift);
  EXPECT_TRUE(matches) << stamp;
}

}  // namespace
