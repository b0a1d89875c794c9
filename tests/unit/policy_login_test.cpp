/*
 * Checks the login texts built from PolicySettings: the HTTPS login URL from server and port, the
 * form body with name and password percent-escaped, and the notification line. Each text is cut to
 * 1023 characters.
 */
#include "common/policy_login.h"
#include "common/notifier.h"

#include <gtest/gtest.h>

namespace {

TEST(PolicyLogin, RequestTexts) {
  PolicySettings p;
  p.server = "policy.example";
  p.port = "9443";
  EXPECT_EQ(loginUrl(p), "https://policy.example:9443/ws/user_manager/MobileAccess/MobileAccessRestService/loginPost");
  p.server = std::string(2000, 'h');
  EXPECT_EQ(loginUrl(p).size(), 1023u);

  // Reserved characters become %XX with upper-case hex, for example '&' %26, '=' %3D, blank %20,
  // '/' %2F and '+' %2B, while letters, digits and '.' stay.
  const std::vector<std::tuple<std::string, std::string, std::string>> bodies = {
      {"alice", "Secret9", "userID=alice&userPWD=Secret9"},  // nothing reserved: unchanged
      {"a&b", "p=1&x", "userID=a%26b&userPWD=p%3D1%26x"},
      {"", "", "userID=&userPWD="},
      {"j.doe", "sp ace/+", "userID=j.doe&userPWD=sp%20ace%2F%2B"},
  };
  for (const auto &[name, password, body] : bodies) {
    p.loginName = name;
    p.password = password;
    EXPECT_EQ(loginBody(p), body) << body;
  }
}

TEST(PolicyLogin, LongBodiesAreCutOutsideEscapes) {
  PolicySettings p;
  p.loginName = "u";
  for (size_t fill = 1000; fill < 1004; ++fill) {
    // "userID=u&userPWD=" is 17 characters. With fill 1001 the 'a's reach 1018 and one "%26" makes
    // 1021, but the next would make 1024, so the body ends at 1021 with a whole escape last.
    p.password = std::string(fill, 'a') + std::string(10, '&');
    std::string body = loginBody(p);
    EXPECT_LE(body.size(), 1023u);
    EXPECT_GE(body.size(), 1021u);
    size_t percent = body.rfind('%');
    if (percent != std::string::npos) {
      EXPECT_EQ(body.size() - percent, 3u) << fill;
    }
  }
}

TEST(PolicyLogin, NotificationTextIsMessageBlankUser) {
  EXPECT_EQ(notificationText("Connection", "alice"), "Connection alice");
  EXPECT_EQ(notificationText("\nColor Mode\nDuplex", "bob"), "\nColor Mode\nDuplex bob");
  EXPECT_EQ(notificationText("Login", std::string(2000, 'u')).size(), 1023u);
}

}  // namespace
