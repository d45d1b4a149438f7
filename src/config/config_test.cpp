#include "config/config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "config/internal.h"

namespace pomex::config {
namespace {

Config Embedded() {
  auto cfg = loadEmbeddedDefaultConfigRaw();
  EXPECT_TRUE(cfg) << cfg.error().Message();
  return cfg ? *cfg : Config{};
}

Config FromYAML(std::string_view text) {
  Config cfg;
  auto st = UnmarshalYAML(text, cfg);
  EXPECT_TRUE(st) << st.error().Message();
  return cfg;
}

TEST(EmbeddedDefaultsTest, Values) {
  Config cfg = Embedded();
  EXPECT_TRUE(cfg.MainSettings.UpdateNotification);
  EXPECT_TRUE(cfg.MainSettings.UseFavicons);  // reader default: the file omits it
  EXPECT_EQ(cfg.MainSettings.InputHistoryLimit, 20);
  EXPECT_EQ(cfg.MainSettings.TrackerPassChecks, 1);
  EXPECT_EQ(cfg.Metadata.BlurayScore, 94.5);
  EXPECT_EQ(cfg.ScreenshotHandling.Screens, 4);
  EXPECT_EQ(cfg.ScreenshotHandling.TonemapAlgorithm, "mobius");
  EXPECT_EQ(cfg.ScreenshotHandling.Desat, 10.0);
  EXPECT_EQ(cfg.Description.CharLimit, 14000);
  EXPECT_EQ(cfg.PostUpload.MaxConcurrentTrackers, 4);
  EXPECT_EQ(cfg.Logging.Level, "info");
  EXPECT_EQ(cfg.Trackers.Trackers.size(), 67u);
  EXPECT_EQ(cfg.Trackers.Trackers.at("ASC").CustomLayout, "2");
  EXPECT_EQ(cfg.Trackers.Trackers.at("TVC").ImageCount, 2);
  EXPECT_TRUE(cfg.Trackers.Trackers.at("HDB").ImgRehost);
  EXPECT_TRUE(cfg.Trackers.Trackers.at("RTF").Anon);
  ASSERT_EQ(cfg.TorrentClients.size(), 1u);
  const auto& q = cfg.TorrentClients.at("qbittorrent");
  EXPECT_EQ(q.ClientType(), "qbit");
  EXPECT_EQ(q.AllowFallback, std::optional<bool>(true));
  EXPECT_EQ(q.LinkedFolder, std::vector<std::string>{""});
  // The defaults alone lack a client address.
  EXPECT_EQ(cfg.Validate().error().Message(), "config: torrent_clients.qbittorrent.url or qbit_url is required");
}

TEST(EmbeddedDefaultsTest, IndependentCopies) {
  Config a = Embedded(), b = Embedded();
  a.Trackers.Trackers.at("BLU").APIKey = "changed";
  EXPECT_EQ(b.Trackers.Trackers.at("BLU").APIKey, "");
  std::string text = EmbeddedExampleYAML();
  text[0] = 'X';
  EXPECT_NE(EmbeddedExampleYAML()[0], 'X');
}

TEST(SectionReadersTest, MainSettingsAndScreenshotDefaults) {
  Config cfg = FromYAML("main_settings:\n  db_path: /x\nscreenshot_handling:\n  max_menu_items: 0\n");
  EXPECT_EQ(cfg.MainSettings.InputHistoryLimit, 20);
  EXPECT_TRUE(cfg.MainSettings.UseFavicons);
  EXPECT_TRUE(cfg.MainSettings.SceneDetection);
  EXPECT_FALSE(cfg.MainSettings.UpdateNotification);
  EXPECT_EQ(cfg.MainSettings.TrackerPassChecks, 0);
  EXPECT_EQ(cfg.ScreenshotHandling.MaxMenuItems, 6);

  Config j;
  ASSERT_TRUE(UnmarshalJSON(R"({"ScreenshotHandling":{"MaxMenuItems":-2}})", j));
  EXPECT_EQ(j.ScreenshotHandling.MaxMenuItems, -2);

  Config bad;
  auto st = UnmarshalYAML("main_settings:\n  use_favicons: maybe\n", bad);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Message().starts_with("config: decode main settings yaml: ")) << st.error().Message();
  auto js = UnmarshalJSON(R"({"MainSettings":{"Screens":1,"UseFavicons":"yes"}})", bad);
  ASSERT_FALSE(js);
  EXPECT_TRUE(js.error().Message().starts_with("config: decode main settings json: "));
}

TEST(ListTypesTest, CSVAndStringLists) {
  Config cfg = FromYAML(
      "client_setup:\n  injecting_client_list: ' a , b ,'\n  searching_client_list: [' a ', 'b']\n"
      "torrent_clients:\n  q:\n    linked_folder: /x,/y\n");
  EXPECT_EQ(cfg.ClientSetup.InjectClients, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(cfg.ClientSetup.SearchClients, (std::vector<std::string>{" a ", "b"}));
  EXPECT_EQ(cfg.TorrentClients.at("q").LinkedFolder, std::vector<std::string>{"/x,/y"});

  Config j;
  ASSERT_TRUE(UnmarshalJSON(R"({"TorrentClients":{"q":{"LinkedFolder":""}}})", j));
  EXPECT_EQ(j.TorrentClients.at("q").LinkedFolder, std::vector<std::string>{""});
  auto bad_json = UnmarshalJSON(R"({"TorrentClients":{"q":{"LinkedFolder":5}}})", j);
  EXPECT_EQ(bad_json.error().Message(), "config: expected string list or string");

  Config m;
  EXPECT_EQ(UnmarshalYAML("client_setup:\n  injecting_client_list: {a: 1}\n", m).error().Message(),
            "config: expected list or string");
  EXPECT_EQ(UnmarshalYAML("client_setup:\n  injecting_client_list: [[a]]\n", m).error().Message(),
            "config: expected scalar list entry");
  EXPECT_EQ(splitCSV(" a ,, b,"), (std::vector<std::string>{"a", "b"}));
}

TEST(TrackersFormTest, KnownTrackerWritesSchemaKeysAndEverySetField) {
  Config cfg = Embedded();
  TrackerConfig& blu = cfg.Trackers.Trackers.at("BLU");
  blu.APIKey = "k";
  blu.TorrentClient = "qbittorrent";
  blu.InternalGroups = {"GRP"};
  for (auto form : {fields::Form::kYAML, fields::Form::kJSON}) {
    auto tree = TrackersToTree(cfg.Trackers, form);
    ASSERT_TRUE(tree);
    const Tree& entry = form == fields::Form::kYAML ? (*tree)["BLU"] : (*tree)["Trackers"]["BLU"];
    std::vector<std::string> keys;
    for (const auto& [k, _] : entry.items()) keys.push_back(k);
    if (form == fields::Form::kYAML) {
      EXPECT_EQ(keys, (std::vector<std::string>{"anon", "api_key", "favicon_url", "image_host", "internal_groups",
                                                "link_dir_name", "torrent_client", "url"}));
    } else {
      EXPECT_EQ(keys, (std::vector<std::string>{"APIKey", "Anon", "FaviconURL", "ImageHost", "InternalGroups",
                                                "LinkDirName", "TorrentClient", "URL"}));
    }
  }
  // A save and a load keep the settings the schema does not list.
  auto text = MarshalYAML(cfg);
  ASSERT_TRUE(text);
  Config back = FromYAML(*text);
  EXPECT_EQ(back.Trackers.Trackers.at("BLU").TorrentClient, "qbittorrent");
  EXPECT_EQ(back.Trackers.Trackers.at("BLU").InternalGroups, std::vector<std::string>{"GRP"});
}

TEST(TrackersFormTest, UnknownIdWritesEveryField) {
  TrackersConfig t;
  t.Trackers["blu"] = TrackerConfig{};
  auto tree = TrackersToTree(t, fields::Form::kJSON);
  ASSERT_TRUE(tree);
  const Tree& entry = (*tree)["Trackers"]["blu"];
  EXPECT_EQ(entry.size(), fields::Tracker().size());
  EXPECT_TRUE(entry["InjectDelay"].is_null());
}

TEST(TrackersFormTest, UnknownKeysRoundTrip) {
  Config cfg = FromYAML("trackers:\n  BLU:\n    api_key: k\n    extra_knob: 7\n    APIKey: dropped\n");
  const TrackerConfig& blu = cfg.Trackers.Trackers.at("BLU");
  ASSERT_TRUE(blu.Unknown);
  EXPECT_EQ(*blu.Unknown, Tree::parse(R"({"extra_knob":7})"));
  EXPECT_EQ(blu.APIKey, "k");
  auto y = TrackersToTree(cfg.Trackers, fields::Form::kYAML);
  auto j = TrackersToTree(cfg.Trackers, fields::Form::kJSON);
  EXPECT_EQ((*y)["BLU"]["extra_knob"], 7);
  EXPECT_EQ((*j)["Trackers"]["BLU"]["extra_knob"], 7);
  EXPECT_FALSE((*y)["BLU"].contains("APIKey"));

  Config js;
  ASSERT_TRUE(UnmarshalJSON(R"({"Trackers":{"Trackers":{"BLU":{"api_key":"x","APIKey":"y"}}}})", js));
  EXPECT_EQ(js.Trackers.Trackers.at("BLU").APIKey, "y");
  EXPECT_FALSE(js.Trackers.Trackers.at("BLU").Unknown);
}

TEST(TrackersFormTest, ReaderRules) {
  TrackersConfig t;
  ASSERT_TRUE(TrackersFromYAML(Tree::parse(R"({"default_trackers":" BLU, AITHER ,","preferred_tracker":5,
      "trackers":{"BLU":{"api_key":"nested"}},"BLU":{"api_key":"root"},"PTP":null,"HDB":"text"})"), &t));
  EXPECT_EQ(t.DefaultTrackers, (std::vector<std::string>{"BLU", "AITHER"}));
  EXPECT_EQ(t.PreferredTracker, "5");
  EXPECT_EQ(t.Trackers.at("BLU").APIKey, "nested");
  EXPECT_FALSE(t.Trackers.contains("PTP"));
  EXPECT_FALSE(t.Trackers.contains("HDB"));

  ASSERT_TRUE(TrackersFromYAML(Tree::parse(R"({"preferred_tracker":null})"), &t));
  EXPECT_EQ(t.PreferredTracker, "");

  ASSERT_TRUE(TrackersFromJSON(Tree::parse(R"({"DefaultTrackers":"BLU,AITHER","PTP":null})"), &t));
  EXPECT_TRUE(t.DefaultTrackers.empty());
  EXPECT_TRUE(t.Trackers.contains("PTP"));

  auto bad = TrackersFromJSON(Tree::parse("[1]"), &t);
  EXPECT_TRUE(bad.error().Message().starts_with("config: unmarshal trackers config root: "));
  EXPECT_EQ(TrackersFromYAML(Tree(), nullptr).error().Message(), "trackers: nil target");
  auto wrong = TrackersFromYAML(Tree::parse(R"({"BLU":{"anon":"yes"}})"), &t);
  EXPECT_TRUE(wrong.error().Message().starts_with("config: unmarshal tracker config from yaml: "));
}

TEST(ConfigFormsTest, RoundTripBothForms) {
  Config cfg = Embedded();
  cfg.MainSettings.TMDBAPI = "true";  // a text that looks like a boolean stays a text
  cfg.Description.TonemappedHeader = "a: b # c";
  cfg.Trackers.Trackers.at("PTP").PTPAPIKey = "pk";
  cfg.Trackers.Trackers.at("BLU").InjectDelay = 5;
  auto yaml = MarshalYAML(cfg);
  ASSERT_TRUE(yaml);
  Config y = FromYAML(*yaml);
  EXPECT_EQ(y.MainSettings.TMDBAPI, "true");
  EXPECT_EQ(y.Description.TonemappedHeader, "a: b # c");
  EXPECT_EQ(y.Trackers.Trackers.at("PTP").PTPAPIKey, "pk");
  EXPECT_EQ(y.Trackers.Trackers.at("BLU").InjectDelay, std::optional<int64_t>(5));
  EXPECT_EQ(y.Metadata.BluraySingleScore, 89.5);

  auto text = MarshalJSON(cfg);
  ASSERT_TRUE(text);
  Config j;
  ASSERT_TRUE(UnmarshalJSON(*text, j));
  EXPECT_EQ(*MarshalJSON(j), *text);
  EXPECT_TRUE(strings::Contains(*text, R"("Description":{"AddLogo":false)"));
}

}  // namespace
}  // namespace pomex::config
