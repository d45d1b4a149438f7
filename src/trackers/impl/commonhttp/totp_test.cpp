/*
 * Checks the one-time code made from an otpauth URI against published vectors, the oathtool
 * program and small variations of the same URI. The helpers build a URI from a bare query and a
 * clock value from Unix seconds, and call the function with one caller's messages unless a test
 * passes another set. Time is passed in as a value, so the results don't depend on the machine's
 * clock. The last test covers failures: which message comes out, in what order the checks run, and
 * that the secret stays out of it.
 */
#include "trackers/impl/commonhttp/totp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "base/strings.h"
#include "testing/tools.h"

namespace pomex::trackers::impl::commonhttp {
namespace {

using Clock = std::chrono::system_clock;
Clock::time_point at(int64_t seconds) { return Clock::time_point(std::chrono::seconds(seconds)); }

// "12345678901234567890", the key of the reference vectors.
constexpr const char* kRFCSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// The query is appended as it stands, so a test that wants a blank inside a value must write it
// percent-encoded.
std::string uriWith(std::string_view query) { return "otpauth://totp/BTN:user?" + std::string(query); }

// The four texts leave counterBeforeDecode at its default of false, so with these messages a bad
// secret is reported ahead of a negative time.
const TOTPMessages kClaims{"otp_uri not configured", "metadata: parse BTN claims otp_uri: %w", "otp_uri missing secret",
                           "metadata: decode BTN otp secret: %w"};

Result<std::string> totp(std::string_view uri, Clock::time_point now, const TOTPMessages& m = kClaims) {
  return totpFromOTPURI(uri, now, m);
}

TEST(TOTPFromURI, ReproducesTheReferenceVectorsCutToSixDigits) {
  struct Case {
    int64_t time;
    const char* code;
  } cases[] = {{59, "287082"},         {1111111109, "081804"}, {1111111111, "050471"},
               {1234567890, "005924"}, {2000000000, "279037"}};
  // The vector at 20000000000 lies past what the system clock's nanoseconds can hold.
  for (const Case& c : cases) {
    // At time 59 the counter is 59 / 30 = 1. The times 1111111109 and 1111111111 fall on either
    // side of a step edge (counters 37037036 and 37037037), and 081804 and 005924 would lose their
    // leading zeros if the code weren't padded.
    auto code = totp(uriWith(std::string("secret=") + kRFCSecret), at(c.time));
    ASSERT_TRUE(code) << code.error().Message();
    EXPECT_EQ(*code, c.code) << c.time;
  }
}

TEST(TOTPFromURI, MatchesOathtoolAcrossTimesAndPeriods) {
  POMEX_REQUIRE_TOOL(oathtool, "oathtool");
  const std::string secret = "JBDUJ6KNLOQU7WGFHDTLU1RE";
  for (int64_t period : {30, 60}) {
    // With a period of 30 the first three times give counters 0, 0 and 1; with 60 all three give
    // 0.
    for (int64_t t : {int64_t{0}, int64_t{29}, int64_t{30}, int64_t{1700000000}, int64_t{1765800000}}) {
      pomex::ProcessResult out;
      testing::RunToolOk({oathtool, "--totp", "-b", "-s", std::to_string(period) + "s", "-N",
                          "@" + std::to_string(t), secret},
                         &out);
      auto code = totp(uriWith("secret=" + secret + "&period=" + std::to_string(period)), at(t));
      ASSERT_TRUE(code) << code.error().Message();
      EXPECT_EQ(*code, strings::TrimSpace(out.stdout_text)) << "t=" << t << " period=" << period;
    }
  }
}

TEST(TOTPFromURI, ReadsOnlySecretAndAPositivePeriod) {
  const std::string base = std::string("secret=") + kRFCSecret;
  auto plain = totp(uriWith(base), at(1111111111));
  ASSERT_TRUE(plain);
  // Zero, negative and non-numeric periods fall back to 30 seconds, and the algorithm and digits
  // parameters are ignored, so each variant must give the plain code.
  for (std::string extra : {"&period=0", "&period=-5", "&period=abc", "&issuer=BTN&algorithm=SHA256&digits=8"}) {
    auto code = totp(uriWith(base + extra), at(1111111111));
    ASSERT_TRUE(code) << extra;
    EXPECT_EQ(*code, *plain) << extra;
  }
  auto lower = totp(uriWith("secret=" + strings::ToLower(kRFCSecret)), at(1111111111));
  ASSERT_TRUE(lower);
  EXPECT_EQ(*lower, *plain);
  // The outer blanks are trimmed from the URI, while the encoded ones appear only once the query
  // is decoded and are trimmed from the secret itself.
  auto spaced = totp("  " + uriWith(std::string("secret=%20") + kRFCSecret + "%20") + " ", at(1111111111));
  ASSERT_TRUE(spaced);
  EXPECT_EQ(*spaced, *plain);
  // Same step, same code; the first second of the next step moves on.
  EXPECT_EQ(*totp(uriWith(base), at(60)), *totp(uriWith(base), at(89)));
  EXPECT_NE(*totp(uriWith(base), at(89)), *totp(uriWith(base), at(90)));
  // A longer period groups more seconds under one counter.
  EXPECT_EQ(*totp(uriWith(base + "&period=60"), at(60)), *totp(uriWith(base), at(30)));
}

TEST(TOTPFromURI, FailuresUseTheCallersWordsAndNeverTheSecret) {
  struct Case {
    std::string uri;
    int64_t time;
    std::string want;
  } cases[] = {
      {"   ", 100, "otp_uri not configured"},
      {uriWith("issuer=BTN"), 100, "otp_uri missing secret"},
      {uriWith("secret=%20%20"), 100, "otp_uri missing secret"},
      {uriWith("secret=MZXW6YQ="), 100, "metadata: decode BTN otp secret: "},
      {uriWith("secret=MZXW%206YQ"), 100, "metadata: decode BTN otp secret: "},
      {uriWith("secret=MZXW6YQ1"), 100, "metadata: decode BTN otp secret: "},
      {uriWith("secret=MZXW6YQ"), -1, "totp counter before unix epoch"},
      // The parser's own words, after the caller's; never the query.
      {"otpauth://totp:x1/BTN?secret=MZXW6YQ", 100, "metadata: parse BTN claims otp_uri: invalid port \":x1\" after host"},
      {"otpauth://totp/BTN?secret=MZXW6YQ\x01", 100, "metadata: parse BTN claims otp_uri: invalid control character"},
  };
  for (const Case& c : cases) {
    auto code = totp(c.uri, at(c.time));
    ASSERT_FALSE(code) << c.uri;
    EXPECT_TRUE(strings::HasPrefix(code.error().Message(), c.want)) << code.error().Message();
    EXPECT_EQ(code.error().Message().find("MZXW"), std::string::npos) << code.error().Message();
  }
  TOTPMessages mtv{"empty otp_uri", "trackers: MTV parse otp_uri: %w", "missing secret query parameter",
                   "trackers: MTV decode otp secret: %w"};
  EXPECT_EQ(totp("", at(1), mtv).error().Message(), "empty otp_uri");
  EXPECT_EQ(totp(uriWith("x=1"), at(1), mtv).error().Message(), "missing secret query parameter");
  // Which of two faults is told depends on the caller's order of the checks.
  const std::string padded = uriWith("secret=MZXW6YQ=");
  EXPECT_TRUE(strings::HasPrefix(totp(padded, at(-60)).error().Message(), "metadata: decode BTN otp secret: "));
  mtv.counterBeforeDecode = true;
  EXPECT_EQ(totp(padded, at(-60), mtv).error().Message(), "totp counter before unix epoch");
  // The seven characters before it are valid, so the padding sign is refused at zero-based index
  // 7.
  EXPECT_EQ(totp(padded, at(60), mtv).error().Message(),
            "trackers: MTV decode otp secret: illegal base32 data at input byte 7");
}

}  // namespace
}  // namespace pomex::trackers::impl::commonhttp
