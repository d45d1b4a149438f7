#include "redaction/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace pomex::redaction {
namespace {

TEST(RedactURLTest, HidesSecretsKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://t.example/rss?passkey=abc123&id=7", "https://t.example/rss?passkey=[REDACTED]&id=7"},
      {"https://t.example/api?apikey=k&API_TOKEN=t&q=x", "https://t.example/api?apikey=[REDACTED]&API_TOKEN=[REDACTED]&q=x"},
      {"https://user:hunter2@h/p", "https://user:[REDACTED]@h/p"},
      {"https://t.example/announce/0123456789abcdef0123456789abcdef/x",
       "https://t.example/announce/[REDACTED]/x"},
      {"https://h/torrents.php?id=1#frag", "https://h/torrents.php?id=1"},
      {"https://h/short/abc123", "https://h/short/abc123"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RedactURL(in), want) << in;
  EXPECT_EQ(RedactURL("http://h:bad/?token=x").find("token=x"), std::string::npos);
}

}  // namespace
}  // namespace pomex::redaction
