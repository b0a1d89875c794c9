/*
 * Checks how a policy server answer becomes a reply. The JSON is cut out of the XML string
 * element, and the result must be an object holding a "Policies" object. Flags are on only for
 * "ON" or "PV.On". Credit numbers are read only when Credit_accounting is on, and quota limits
 * only when Quota_accounting is on. The password token is cut to 256 bytes.
 */
#include "common/policy_reply.h"

#include <gtest/gtest.h>

namespace {

// Wraps the given Policies members in the one answer shape the tests below expect to parse.
std::string answer(const std::string &policies) {
  return "<string xmlns=\"x\">{\"VersionNumber\":\"1\",\"Policies\":{" + policies + "}}</string>";
}

TEST(PolicyReply, CutsTheJsonOutOfTheAnswer) {
  // The JSON runs from just after the first '>' to the first "</string>" after it, so trailing
  // text and a second closing tag are left out.
  EXPECT_EQ(extractReplyJson("<a>{x}</string>tail</string>"), "{x}");
  // The first '>' is at index 4, so only the second '>' lies between it and the closing tag.
  EXPECT_EQ(extractReplyJson("head>></string>"), ">");
  EXPECT_EQ(extractReplyJson("></string>"), "");
  EXPECT_EQ(extractReplyJson("</string>>x"), std::nullopt);  // no "</string>" after the first ">"
  EXPECT_EQ(extractReplyJson("<a>{}"), std::nullopt);
  EXPECT_EQ(extractReplyJson("no tag"), std::nullopt);
}

TEST(PolicyReply, UnusableAnswersGiveNoReply) {
  // These are rejected: no closing tag, a lower-case key, broken JSON, an empty document, an
  // array, Policies as a string, and an HTML error page.
  for (const std::string &text : {std::string("<string>{\"Policies\":{}}"), std::string("<s>{\"policies\":{}}</string>"),
                                  std::string("<s>{\"Policies\":{</string>"), std::string("<s></string>"),
                                  std::string("<s>[{\"Policies\":{}}]</string>"),
                                  std::string("<s>{\"Policies\":\"ON\"}</string>"),
                                  std::string("<html><body>500 Internal Server Error</body></html>")})
    EXPECT_EQ(parsePolicyReply(text), std::nullopt) << text;
  // An empty Policies object still gives a reply, with every field at its default.
  EXPECT_TRUE(parsePolicyReply(answer("")).has_value());
}

TEST(PolicyReply, FlagsAreOnOnlyForTheTwoSpellings) {
  // The value must be one of the two strings exactly: other case, a trailing blank, or a JSON
  // true, number or null leave the flag off.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"\"ON\"", true}, {"\"PV.On\"", true}, {"\"on\"", false}, {"\"On\"", false},
      {"\"ON \"", false}, {"true", false}, {"1", false}, {"null", false}};
  for (const auto &[value, expected] : cases) {
    auto reply = parsePolicyReply(answer("\"JE.FullColorPrint\":" + value));
    ASSERT_TRUE(reply) << value;
    EXPECT_EQ(reply->colorRestricted, expected) << value;
  }
  // Setting one flag leaves every other flag off.
  auto only = parsePolicyReply(answer("\"JE.FullColorPrint\":\"PV.On\""));
  EXPECT_FALSE(only->printRestricted || only->ecoPrintEnforced || only->duplexEnforced ||
               only->creditAccounting || only->quotaAccounting);
  auto all = parsePolicyReply(answer("\"JE.MonoPrint\":\"ON\",\"DR.EcoPrintRestriction\":\"PV.On\","
                                     "\"DR.DuplexRestriction\":\"ON\""));
  EXPECT_TRUE(all->printRestricted && all->ecoPrintEnforced && all->duplexEnforced);
  EXPECT_FALSE(all->colorRestricted);
}

TEST(PolicyReply, CreditNumbersFollowTheValueRules) {
  // A string value gives its leading number: blanks are skipped, a sign is taken and trailing text
  // is dropped. No digits gives 0, a non-string gives -1, and too large a value is held at the int
  // limits, as with 99999999999 and 2147483647.
  const std::vector<std::pair<std::string, int>> cases = {
      {"\"12\"", 12}, {"\"  -7x\"", -7}, {"\"+3\"", 3}, {"\"abc\"", 0}, {"\"\"", 0},
      {"5", -1}, {"null", -1}, {"\"99999999999\"", 2147483647}, {"\"-99999999999\"", -2147483647 - 1}};
  for (const auto &[value, expected] : cases) {
    auto reply = parsePolicyReply(answer("\"Credit_accounting\":\"ON\",\"Credit_minimum\":" + value));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->creditMinimum, expected) << value;
    EXPECT_EQ(reply->creditRemaining, -1);  // missing
  }
  // Without credit accounting the numbers are not read.
  auto off = parsePolicyReply(answer("\"Credit_accounting\":\"OFF\",\"Credit_minimum\":\"5\",\"Credit_remaining\":\"9\""));
  // With accounting off both numbers stay 0, not the -1 that marks a missing value.
  EXPECT_EQ(off->creditMinimum, 0);
  EXPECT_EQ(off->creditRemaining, 0);
}

TEST(PolicyReply, QuotaLimitsAreReadOnlyWithQuotaAccounting) {
  auto reply = parsePolicyReply(answer("\"Quota_accounting\":\"ON\",\"Disable_Operation_TotalPages\":\"color\","
                                       "\"Disable_Operation_Color\":\"print\""));
  // "color" gives 2 and "print" gives 1.
  EXPECT_EQ(reply->totalPagesLimit, 2);
  EXPECT_EQ(reply->colorPagesLimit, 1);
  const std::vector<std::pair<std::string, int>> cases = {
      {"\"printandcolor\"", 1}, {"\"print\"", 1}, {"\"color\"", 2}, {"\"Color\"", 0}, {"\"none\"", 0}, {"2", 0}};
  for (const auto &[value, expected] : cases)
    EXPECT_EQ(parsePolicyReply(answer("\"Quota_accounting\":\"ON\",\"Disable_Operation_Color\":" + value))->colorPagesLimit,
              expected) << value;
  auto off = parsePolicyReply(answer("\"Disable_Operation_TotalPages\":\"print\""));
  EXPECT_EQ(off->totalPagesLimit, 0);
}

TEST(PolicyReply, PasswordTokenKeepsItsFirst256Bytes) {
  std::string token(300, 't');
  // The 'x' sits at the last byte kept, so the comparison shows the cut keeps exactly 256 bytes.
  token[255] = 'x';
  auto reply = parsePolicyReply(answer("\"DriverAccess.PasswordToken\":\"" + token + "\""));
  EXPECT_EQ(reply->passwordToken, token.substr(0, 256));
  // A non-string token gives an empty token.
  EXPECT_EQ(parsePolicyReply(answer("\"DriverAccess.PasswordToken\":42"))->passwordToken, "");
  // JSON escapes are decoded; XML entities around the document are not.
  EXPECT_EQ(parsePolicyReply(answer("\"DriverAccess.PasswordToken\":\"a\\\"b\""))->passwordToken, "a\"b");
}

}  // namespace
