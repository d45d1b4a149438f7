/*
 * Checks the conversion end to end through importFromData, then the coercions alone, then the
 * error texts. The first test packs many odd values into one small script, so its expectations
 * depend on the embedded defaults as well as on the input.
 */
#include "config/legacy/convert.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pomex::config::legacy {
namespace {

// Compares whole notes, so a change in a note's wording fails the tests.
bool HasNote(const Imported& r, const std::string& note) {
  return std::find(r.notes.begin(), r.notes.end(), note) != r.notes.end();
}

TEST(ConvertTest, DefaultKeysAreCoerced) {
  auto r = importFromData(R"(config = {
  "DEFAULT": {"screens": "6", "tone_map": "On", "tmdb_api": 12345, "bluray_score": "94",
              "injecting_client_list": " a, b ,", "input_history_limit": 5, "level": "debug",
              "keep_images": None, "algorithm": None, "cutoff_screens": "six"},
  "TRACKERS": {"default_trackers": "BLU, AITHER", "preferred_tracker": " BLU ",
               "BLU": {"api_key": "k", "inject_delay": None, "nonsense": 1, "anon": "yes"},
               "blu": {"api_key": "x"}},
  "TORRENT_CLIENTS": {"qb": {"rtorrent_url": "http://h", "VERIFY_WEBUI_CERTIFICATE": False, "qbit_port": "8080", "bogus": 1},
                      "plain": 5},
})");
  // Stops the test here on failure, because the lines below dereference the result.
  ASSERT_TRUE(r) << r.error().Message();
  const config::Config& c = r->settings;
  EXPECT_EQ(c.ScreenshotHandling.Screens, 6);
  EXPECT_EQ(c.ScreenshotHandling.CutoffScreens, 1);  // unreadable: keeps the default
  EXPECT_TRUE(c.ScreenshotHandling.ToneMap);
  EXPECT_EQ(c.MainSettings.TMDBAPI, "12345");
  EXPECT_EQ(c.Metadata.BlurayScore, 94.0);
  EXPECT_TRUE(c.Metadata.KeepImages);  // None keeps the default
  // Null clears a text setting, unlike the boolean above.
  EXPECT_EQ(c.ScreenshotHandling.TonemapAlgorithm, "");
  // The pieces of " a, b ," are trimmed, and the empty one after the last comma is dropped.
  EXPECT_EQ(c.ClientSetup.InjectClients, (std::vector<std::string>{"a", "b"}));
  // The older format cannot set this key, so the 5 in the input is ignored.
  EXPECT_EQ(c.MainSettings.InputHistoryLimit, 20);
  EXPECT_TRUE(HasNote(*r, "skipped unknown DEFAULT key: input_history_limit"));
  EXPECT_TRUE(HasNote(*r, "skipped unknown DEFAULT key: level"));

  EXPECT_EQ(c.Trackers.DefaultTrackers, (std::vector<std::string>{"BLU", "AITHER"}));
  EXPECT_EQ(c.Trackers.PreferredTracker, "BLU");
  const config::TrackerConfig& blu = c.Trackers.Trackers.at("BLU");
  EXPECT_EQ(blu.APIKey, "k");
  // The template leaves the delay unset, so None is coerced to 0 and not kept as absent.
  EXPECT_EQ(blu.InjectDelay, std::optional<int64_t>(0));
  EXPECT_TRUE(blu.Anon);
  // Not in the input; it survives because the entry starts from the template's.
  EXPECT_EQ(blu.URL, "https://blutopia.cc");
  EXPECT_TRUE(HasNote(*r, "skipped unknown tracker key BLU.nonsense"));
  EXPECT_TRUE(HasNote(*r, "skipped unknown tracker: blu"));

  // "plain" is a number, not an object, and is skipped without a note.
  ASSERT_EQ(c.TorrentClients.size(), 1u);
  const config::TorrentClientConfig& qb = c.TorrentClients.at("qb");
  EXPECT_EQ(qb.URL, "http://h");
  EXPECT_EQ(qb.VerifyWebUICertificate, std::optional<bool>(false));
  EXPECT_EQ(qb.QbitPort, 8080);
  EXPECT_TRUE(HasNote(*r, "skipped unknown torrent client key qb.bogus"));
}

TEST(ConvertTest, Coercions) {
  using V = json::Value;
  EXPECT_FALSE(coerceToBool(V("maybe")));
  EXPECT_TRUE(coerceToBool(V(2)));
  EXPECT_EQ(coerceToInt(V("-3.9"), 1), -3);
  EXPECT_EQ(coerceToInt(V::array(), 4), 4);
  EXPECT_EQ(coerceToFloat(V(true), 0), 1.0);
  // A lone number gives no strings here, but coerceToStringList below wraps a lone value.
  EXPECT_EQ(coerceToStringSlice(V(5)), std::vector<std::string>{});
  EXPECT_EQ(coerceToStringSlice(V::parse(R"(["a", 1])")), (std::vector<std::string>{"a", "1"}));
  EXPECT_EQ(coerceToStringList(V(true)), std::vector<std::string>{"true"});
  EXPECT_EQ(coerceToSlice(V(" ")), V::array());
  EXPECT_EQ(coerceValue(V(nullptr), V("x")), V(""));
  EXPECT_EQ(coerceValue(V(nullptr), V(3)), V(3));
}

TEST(ConvertTest, ErrorsPassThrough) {
  EXPECT_EQ(importFromData("nothing here").error().Message(), "legacy config: could not find 'config = {' assignment");
  // With both arguments null, the parsed configuration is reported first.
  EXPECT_EQ(Convert(nullptr, nullptr).error().Message(), "legacy config is nil");
  // Just the prefix is compared; the rest comes from the file reading layer.
  EXPECT_TRUE(ImportFromFile("/nonexistent/x.py").error().Message().starts_with("read legacy config: "));
}

}  // namespace
}  // namespace pomex::config::legacy
