#include "metadata/btn_claims.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "base/json.h"
#include "testing/temp_dir.h"

namespace pomex::metadata {
namespace {

using Titles = std::set<std::string>;

TEST(BTNClaimedShows, TitlesComeFromTheCurrentShowsBlockOnly) {
  std::string post =
      "<b>Intro -- BTN</b><br>Current Shows:<br/>Show -- BTN<br />Foo (AKA: Bar / Baz) -- BTN Internal<br>"
      "Not a claim line<br>Grey&#39;s Anatomy -- btn<br>Upcoming Shows:<br>Qux -- BTN";
  EXPECT_EQ(extractBTNClaimedShows(post), (Titles{"foo", "bar", "baz", "grey s anatomy"}));
  EXPECT_TRUE(extractBTNClaimedShows("Qux -- BTN").empty());
}

TEST(BTNClaimedShows, TitlesNormaliseTheSameWayOnBothSides) {
  EXPECT_EQ(normalizeBTNTitle("Grey&#39;s Anatomy"), "grey s anatomy");
  EXPECT_EQ(normalizeBTNTitle("Grey\xE2\x80\x99s Anatomy"), "grey s anatomy");
  EXPECT_EQ(normalizeBTNTitle(" Law & Order "), "law and order");
  EXPECT_EQ(normalizeBTNTitle("Pok\xC3\xA9mon"), "pok mon");
  api::PreparedMetadata m;
  m.ReleaseName = "The.Show.S02E05.1080p.WEB-DL";
  m.Filename = "Daily_Show_2024-01-02_720p";
  Titles c = btnCandidateTitles(m);
  EXPECT_TRUE(c.contains("the show"));
  EXPECT_TRUE(c.contains("daily show"));
}

TEST(BTNClaimWindow, TimesGraceAndReasons) {
  struct TimeCase {
    const char* text;
    std::optional<std::pair<int, int>> want;
  } times[] = {{"12:30 am", std::pair{0, 30}}, {"12:05 PM", std::pair{12, 5}}, {"7:15pm", std::pair{19, 15}},
               {"21:00", std::pair{21, 0}},    {"24:00", std::nullopt},        {"13:00 pm", std::nullopt},
               {"", std::nullopt}};
  for (const TimeCase& c : times) {
    auto t = parseBTNTime(c.text);
    ASSERT_EQ(t.has_value(), c.want.has_value()) << c.text;
    if (t) {
      EXPECT_EQ(std::pair(t->hour, t->minute), *c.want) << c.text;
    }
  }

  config::Config cfg;
  EXPECT_EQ(btnClaimWindowGraceHours(cfg), 24);
  for (auto [raw, want] : std::initializer_list<std::pair<json::Value, int64_t>>{
           {-5, 0}, {0, 24}, {"36", 36}, {12.9, 12}, {json::Value::array(), 24}}) {
    auto unknown = std::make_shared<json::Value>(json::Value::object());
    (*unknown)["claim_window_grace_hours"] = raw;
    cfg.Trackers.Trackers["btn"].Unknown = unknown;
    EXPECT_EQ(btnClaimWindowGraceHours(cfg), want) << raw.dump();
  }

  // 21:00 in New York on 2024-03-05 is 02:00 UTC on 2024-03-06.
  api::PreparedMetadata m;
  m.TVDBAiredDate = "2024-03-05";
  m.TVDBAirsTime = "21:00";
  m.TVDBAirsTimezone = "America/New_York";
  Time air = Time::Date(2024, 3, 6, 2, 0, 0);
  btnClaimWindow w = btnClaimWindowAt(24, m, air.Add(std::chrono::minutes(30 * 60 + 30)));
  EXPECT_EQ(w.thresholdHours, 48);
  EXPECT_NEAR(w.hoursSinceAir, 30.5, 1e-9);
  EXPECT_EQ(btnClaimFailureReason(24, m, air.Add(std::chrono::minutes(30 * 60 + 30))),
            "BTN has an active claim for this release; approximately 18 hours remain in the 48-hour claim window");
  EXPECT_TRUE(btnClaimWindowAt(24, m, air.Add(std::chrono::hours(49))).expired);

  m.TVDBAirsTime = "";
  btnClaimWindow untimed = btnClaimWindowAt(24, m, Time::Date(2024, 3, 5).Add(std::chrono::hours(71)));
  EXPECT_EQ(untimed.thresholdHours, 72);
  EXPECT_FALSE(untimed.expired);
  m.TVDBAiredDate = "";
  EXPECT_EQ(btnClaimFailureReason(24, m, air),
            "BTN has an active claim for this release; up to 72 hours remain in the claim window");
}

TEST(BTNClaimedCache, RoundTripsNormalisedTitles) {
  testing::TempDir dir;
  std::string path = (dir.Path() / "cache" / "banned" / "BTN_claimed_releases.json").string();
  ASSERT_TRUE(writeBTNClaimedCache(path, {"foo", "bar"}, "https://btn.example/forums.php", 1700000000));
  auto back = readBTNClaimedCache(path);
  ASSERT_TRUE(back) << back.error().Message();
  EXPECT_EQ(back->titles, (Titles{"bar", "foo"}));
  EXPECT_EQ(back->fetchedAt, 1700000000);
  EXPECT_FALSE(readBTNClaimedCache((dir.Path() / "missing.json").string()));
}

}  // namespace
}  // namespace pomex::metadata
