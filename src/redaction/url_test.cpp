#include "redaction/url.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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
      {"https://s/torrent/download/12345.abcDEF0123456789abcdeF01", "https://s/torrent/download/12345.[REDACTED]"},
      {"https://s/torrent/download/7.Zq0123456789abcdefABCDEF0123456789abcdXY?x=1",
       "https://s/torrent/download/7.[REDACTED]?x=1"},
      {"https://s/torrent/download/77.a1b2c3", "https://s/torrent/download/77.[REDACTED]"},
      {"https://s/files/77.a1b2c3", "https://s/files/77.a1b2c3"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(RedactURL(in), want) << in;
  EXPECT_EQ(RedactURL("http://h:bad/?token=x").find("token=x"), std::string::npos);
}

// The secrets an address holds on their own, so that each is masked where it shows without the
// rest of the address.
TEST(URLSecretPartsTest, Table) {
  struct PartsCase {
    std::string_view name;
    std::string_view url;
    std::vector<std::string> want;
  };
  const PartsCase cases[] = {
      {"passkey before announce", "https://t.example/ab12CD34ef56/announce", {"ab12CD34ef56"}},
      {"passkey after announce.php", "https://t.example/announce.php/ZQ0123456789?x=1", {"ZQ0123456789", "1"}},
      {"passkey in the query of an announce", "https://t.example/announce.php?passkey=zq%2Bkey0001&uid=42",
       {"zq+key0001", "42"}},
      {"key-like segment anywhere", "https://t.example/rss/0123456789abcdef0123456789abcdef/feed",
       {"0123456789abcdef0123456789abcdef"}},
      {"password of the user information", "https://bob:p%40ss@t.example/x", {"p@ss"}},
      {"secret query names only", "https://t.example/dl?id=5&torrent_pass=zqpass0001", {"zqpass0001"}},
      {"key of a download segment", "https://s/torrent/download/12345.abcDEF0123456789abcdeF01",
       {"abcDEF0123456789abcdeF01"}},
      {"short or wordy segments", "https://t.example/tracker/announce", {}},
      {"not an address", "::", {}},
  };
  for (const PartsCase& c : cases) EXPECT_EQ(URLSecretParts(c.url), c.want) << c.name;
}

}  // namespace
}  // namespace pomex::redaction
