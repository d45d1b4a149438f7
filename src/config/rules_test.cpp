// Validation, environment overrides, tracker defaults and torrent-client accessors.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "config/internal.h"
#include "config/tracker_defaults.h"
#include "testing/temp_dir.h"

namespace pomex::config {
namespace {

// Starts from the embedded defaults and fills in the address and login of the "qbittorrent" entry,
// which gives a config that Validate accepts. The tests below then break one thing at a time. The
// `at` lookup throws if the defaults stop naming that client.
Config ValidBase() {
  auto cfg = LoadEmbeddedDefaultConfig();
  EXPECT_TRUE(cfg);
  auto& q = cfg->TorrentClients.at("qbittorrent");
  q.QbitURL = "localhost:8080";
  q.QbitUser = "u";
  q.QbitPass = "p";
  return *cfg;
}

// Turns success into "", so a single string comparison covers both outcomes: a row in the table
// with an empty message expects the change to be accepted.
std::string Message(const Config& cfg) {
  auto st = cfg.Validate();
  return st ? "" : st.error().Message();
}

// Compares the whole message, so a reworded error or a renamed setting key fails here too. The
// unchanged base is checked first; if that fails, the rows below say little about their own
// change.
TEST(ValidateTest, Rules) {
  EXPECT_EQ(Message(ValidBase()), "");
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    std::string message;
  };
  // Limits come in pairs around the edge, such as 32 accepted and 33 refused for the menu items.
  // The "history" row breaks two rules at once and expects the input history message, which pins
  // that this rule is reported before the one on screens.
  const Case cases[] = {
      {"history", [](Config& c) { c.MainSettings.InputHistoryLimit = -1; c.ScreenshotHandling.Screens = 0; },
       "config: main_settings.input_history_limit must be zero or greater"},
      {"screens", [](Config& c) { c.ScreenshotHandling.Screens = 0; }, "config: screenshot_handling.screens must be greater than zero"},
      {"menu 32", [](Config& c) { c.ScreenshotHandling.MaxMenuItems = 32; }, ""},
      {"menu 33", [](Config& c) { c.ScreenshotHandling.MaxMenuItems = 33; }, "config: screenshot_handling.max_menu_items must not exceed 32"},
      {"log off", [](Config& c) { c.Logging.MaxFiles = 0; }, ""},
      {"log on", [](Config& c) { c.Logging.FileEnabled = true; c.Logging.MaxFiles = 0; }, "config: logging.max_files must be greater than zero"},
      {"proxy", [](Config& c) { auto& q = c.TorrentClients.at("qbittorrent"); q = {}; q.JynProxyURL = "p:1"; }, ""},
      {"linked folder", [](Config& c) { auto& q = c.TorrentClients.at("qbittorrent"); q.Linking = "Hardlink"; q.LinkedFolder = {" "}; },
       "config: torrent_clients.qbittorrent.linked_folder is required when linking is enabled"},
      {"linking", [](Config& c) { c.TorrentClients.at("qbittorrent").Linking = "copy"; },
       "config: torrent_clients.qbittorrent.linking must be symlink, hardlink, reflink, or empty"},
      {"port 65535", [](Config& c) { c.TorrentClients.at("qbittorrent").QbitPort = 65535; }, ""},
      {"port 99999", [](Config& c) { c.TorrentClients.at("qbittorrent").QbitPort = 99999; },
       "config: torrent_clients.qbittorrent.qbit_port must be between 1 and 65535"},
      {"port negative", [](Config& c) { c.TorrentClients.at("qbittorrent").QbitPort = -1; },
       "config: torrent_clients.qbittorrent.qbit_port must be between 1 and 65535"},
      {"address port 99999", [](Config& c) { c.TorrentClients.at("qbittorrent").QbitURL = "127.0.0.1:99999"; },
       "config: torrent_clients.qbittorrent.qbit_url port must be between 1 and 65535"},
      {"older address port 0", [](Config& c) { auto& q = c.TorrentClients.at("qbittorrent"); q.URL = "http://h:0"; q.QbitURL.clear(); },
       "config: torrent_clients.qbittorrent.url port must be between 1 and 65535"},
      {"a proxy takes no port", [](Config& c) { auto& q = c.TorrentClients.at("qbittorrent"); q.JynProxyURL = "p:1"; q.QbitPort = 99999; }, ""},
      {"jyn", [](Config& c) { auto& j = c.TorrentClients["j"]; j.Type = "jyn"; j.JynProxyURL = "x"; j.Linking = "copy"; }, ""},
      {"watch", [](Config& c) { c.TorrentClients["w"].Type = "Watch"; }, "config: torrent_clients.w.watch_folder is required"},
      {"selector case", [](Config& c) { c.ClientSetup.DefaultClient = "QBITTORRENT"; }, ""},
      {"selector ambiguous", [](Config& c) {
         // Adds a second key that differs from the first by case alone. The selector "QbitTorrent"
         // equals neither key exactly and matches both when case is ignored, so it is reported as
         // unknown instead of picking one of them.
         c.TorrentClients["QBITTORRENT"] = c.TorrentClients.at("qbittorrent");
         c.ClientSetup.DefaultClient = "QbitTorrent"; },
       "config: client_setup.default_torrent_client references unknown torrent client \"QbitTorrent\""},
      {"selector none", [](Config& c) { c.TorrentClients.clear(); c.ClientSetup.DefaultClient = "None"; }, ""},
      {"inject list", [](Config& c) { c.ClientSetup.InjectClients = {"qbittorrent", "nope"}; },
       "config: client_setup.injecting_client_list references unknown torrent client \"nope\""},
      {"tracker client", [](Config& c) { c.Trackers.Trackers.at("BLU").TorrentClient = "x"; },
       "config: trackers.BLU.torrent_client references unknown torrent client \"x\""},
      {"owned host", [](Config& c) { c.Trackers.Trackers.at("BLU").ImageHost = "HDB"; },
       "config: trackers.BLU.image_host \"HDB\" is owned by HDB"},
      {"owner uses it", [](Config& c) { c.Trackers.Trackers.at("HDB").ImageHost = "hdb"; }, ""},
      {"unsupported", [](Config& c) { c.Trackers.Trackers.at("BLU").ImageHost = "imgur"; },
       "config: trackers.BLU.image_host \"imgur\" is not supported"},
      {"not allowed", [](Config& c) { c.Trackers.Trackers.at("PTP").ImageHost = "imgbox"; },
       "config: trackers.PTP.image_host \"imgbox\" is not allowed for this tracker"},
      {"any host", [](Config& c) { c.Trackers.Trackers.at("BLU").ImageHost = "imgbox"; }, ""},
      {"rehost", [](Config& c) { c.Trackers.Trackers.at("TL").ImgRehost = true; },
       "config: trackers.TL.img_rehost requires a tracker image-host policy, but none is defined"},
  };
  // A fresh base for each row keeps one change from leaking into the next, and EXPECT lets the
  // remaining rows run after a failure, with the row's name in the output.
  for (const Case& c : cases) {
    Config cfg = ValidBase();
    c.change(cfg);
    EXPECT_EQ(Message(cfg), c.message) << c.name;
  }
}

// Pins how variable text becomes a setting, by type. "8" becomes a number and "T" becomes true.
// KeepImages starts as true, so its check shows that "yes" does not turn it off.
TEST(EnvOverridesTest, Conversions) {
  struct Var {
    const char* name;
    const char* value;
  };
  // Blanks are treated by field: the tracker list is split at commas, trimmed and loses its empty
  // last item, and the database path is trimmed, but the Sonarr key keeps its trailing blank.
  const Var vars[] = {{"ZQ_DEFAULT_SCREENS", "8"},        {"ZQ_DEFAULT_ONLY_ID", "T"},
                      {"ZQ_DEFAULT_KEEP_IMAGES", "yes"},   {"ZQ_TRACKERS_DEFAULT", " BLU , AITHER,"},
                      {"ZQ_TRACKERS_PREFERRED", "   "},     {"ZQ_SONARR_API_KEY", "key "},
                      {"ZQ_DEFAULT_DB_PATH", " /x/db "},    {"ZQ_RADARR_USE", "true"},
                      {"ZQ_DEFAULT_TMDB_API", ""}};
  std::vector<testing::ScopedEnv> env;
  for (const Var& v : vars) env.emplace_back(v.name, v.value);
  Config cfg;
  // These start with values so that "cleared" and "left alone" can be told apart: a variable of
  // blanks empties PreferredTracker, while an empty variable leaves TMDBAPI at "kept".
  cfg.Metadata.KeepImages = true;
  cfg.Trackers.PreferredTracker = "BLU";
  cfg.MainSettings.TMDBAPI = "kept";
  ApplyEnvOverrides(&cfg);
  // A null config has to be accepted without a crash.
  ApplyEnvOverrides(nullptr);
  EXPECT_EQ(cfg.ScreenshotHandling.Screens, 8);
  EXPECT_TRUE(cfg.Metadata.OnlyID);
  EXPECT_TRUE(cfg.Metadata.KeepImages);
  EXPECT_EQ(cfg.Trackers.DefaultTrackers, (std::vector<std::string>{"BLU", "AITHER"}));
  EXPECT_EQ(cfg.Trackers.PreferredTracker, "");
  EXPECT_EQ(cfg.ArrIntegration.SonarrAPIKey, "key ");
  EXPECT_EQ(cfg.MainSettings.DBPath, "/x/db");
  EXPECT_TRUE(cfg.ArrIntegration.UseRadarr);
  EXPECT_EQ(cfg.MainSettings.TMDBAPI, "kept");

  // Numbers are not trimmed: " 3 " is refused and the field stays at the 8 set by the first call.
  // A parser that accepted blanks would give 3 here.
  testing::ScopedEnv blanks("ZQ_DEFAULT_SCREENS", " 3 ");
  ApplyEnvOverrides(&cfg);
  EXPECT_EQ(cfg.ScreenshotHandling.Screens, 8);
}

TEST(TrackerDefaultsTest, Merge) {
  Config lower;
  // The key is in lower case on purpose. The defaults must fill this entry in place, matching ids
  // without regard to case, and must not add a second "BLU" beside it.
  lower.Trackers.Trackers["blu"] = {};
  ASSERT_TRUE(MergeMissingTrackerDefaults(&lower));
  EXPECT_FALSE(lower.Trackers.Trackers.contains("BLU"));
  EXPECT_EQ(lower.Trackers.Trackers.at("blu").URL, "https://blutopia.cc");

  // Merging the defaults into themselves must report no change. `full` is then the base of the
  // cases below, so a section reported there comes from the one edit made to the copy.
  Config full = *LoadEmbeddedDefaultConfig();
  auto none = MergeMissingTrackerDefaultsWithReport(&full);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->Changed);
  EXPECT_TRUE(none->ChangedSections.empty());

  // For CZT the merge empties a URL that was set, and the report counts this as a change to
  // Trackers.
  Config czt = full;
  czt.Trackers.Trackers.at("CZT").URL = "x";
  auto r = MergeMissingTrackerDefaultsWithReport(&czt);
  EXPECT_EQ(r->ChangedSections, std::vector<std::string>{"Trackers"});
  EXPECT_EQ(czt.Trackers.Trackers.at("CZT").URL, "");

  // The key moves from Metadata to the BTN tracker entry and is trimmed on the way, " old " to
  // "old". One section loses a value and the other gains it, so both are reported.
  Config btn = full;
  btn.Metadata.BTNAPI = " old ";
  r = MergeMissingTrackerDefaultsWithReport(&btn);
  EXPECT_EQ(r->ChangedSections, (std::vector<std::string>{"Metadata", "Trackers"}));
  EXPECT_EQ(btn.Trackers.Trackers.at("BTN").APIKey, "old");
  EXPECT_EQ(btn.Metadata.BTNAPI, "");

  // A key already on the tracker entry wins over the one in Metadata. The Metadata value is still
  // emptied, so that section alone is reported.
  Config has_key = full;
  has_key.Metadata.BTNAPI = "old";
  has_key.Trackers.Trackers.at("BTN").APIKey = "new";
  r = MergeMissingTrackerDefaultsWithReport(&has_key);
  EXPECT_EQ(r->ChangedSections, std::vector<std::string>{"Metadata"});
  EXPECT_EQ(has_key.Trackers.Trackers.at("BTN").APIKey, "new");
}

TEST(TrackerDefaultsTest, Lookups) {
  Config cfg;
  // Stored under "btn" and asked for as "BTN": the lookup ignores case and trims the token.
  cfg.Trackers.Trackers["btn"].APIKey = " k ";
  cfg.Trackers.Trackers["X"].URL = "tracker.example:8443/path";
  EXPECT_EQ(ResolveTrackerAPIToken(cfg, "BTN"), "k");
  // With no tracker entry left, the token comes from Metadata.BTNAPI, trimmed as well.
  cfg.Trackers.Trackers.clear();
  cfg.Metadata.BTNAPI = " m ";
  EXPECT_EQ(ResolveTrackerAPIToken(cfg, "BTN"), "m");
  // Set again because the `clear` above removed it.
  cfg.Trackers.Trackers["X"].URL = "tracker.example:8443/path";
  // The first part is the bare host, without port or path, and the second is the address as
  // stored. The id " x " is trimmed and matched to "X" without regard to case.
  EXPECT_EQ(ResolveTrackerDomain(cfg, " x "), (std::pair<std::string, std::string>{"tracker.example", "tracker.example:8443/path"}));
  // An unknown id comes back trimmed in place of a host, with an empty address.
  EXPECT_EQ(ResolveTrackerDomain(cfg, " NOPE "), (std::pair<std::string, std::string>{"NOPE", ""}));
  EXPECT_TRUE(asciiEqualFold("PTP", "ptp"));
  // The bytes are É and é in UTF-8. Folding covers ASCII letters alone, so these two stay
  // different.
  EXPECT_FALSE(asciiEqualFold("\xc3\x89", "\xc3\xa9"));
}

// Expects the ids whose rehosting was refused, and that HDB, which is not among them, keeps its
// flag.
TEST(TrackerDefaultsTest, DisableUnsupportedRehosts) {
  Config cfg;
  cfg.Trackers.Trackers["THR"].ImgRehost = true;
  cfg.Trackers.Trackers["TL"].ImgRehost = true;
  cfg.Trackers.Trackers["HDB"].ImgRehost = true;
  auto ids = DisableUnsupportedTrackerImageRehosts(&cfg);
  // Sorted so that the test does not depend on the order in which the ids are returned.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"THR", "TL"}));
  EXPECT_TRUE(cfg.Trackers.Trackers.at("HDB").ImgRehost);
}

// One object is changed step by step, so the order of the lines matters: the port 8080 set near
// the top still applies to the IPv6 address further down.
TEST(TorrentClientTest, Accessors) {
  TorrentClientConfig c;
  EXPECT_EQ(c.ClientType(), "qbit");
  c.TorrentClient = "watch";
  EXPECT_EQ(c.ClientType(), "watch");
  c.QbitURL = "host";
  c.QbitPort = 8080;
  EXPECT_EQ(c.QbitHost(), "http://host:8080");
  // The address has its own port, so 9090 stays, QbitPort is not added, and the trailing slash is
  // kept.
  c.QbitURL = "http://host:9090/";
  EXPECT_EQ(c.QbitHost(), "http://host:9090/");
  c.QbitURL = "::1";
  // The colons inside the brackets must not be taken for a port, so 8080 is still appended.
  c.QbitURL = "http://[::1]";
  EXPECT_EQ(c.QbitHost(), "http://[::1]:8080");
  // A proxy address wins over QbitURL. It is trimmed and gets a scheme, but not QbitPort.
  c.JynProxyURL = " proxy:1 ";
  EXPECT_EQ(c.QbitHost(), "http://proxy:1");
  c.Linking = " Hardlink ";
  EXPECT_EQ(c.LinkingMode(), "hardlink");
  c.Linking = "None";
  EXPECT_EQ(c.LinkingMode(), "");
  // A list that holds nothing but blank tags still counts as set: the result is "" and does not
  // fall back to the "a" in Tags.
  c.QbitTagsValue = {" ", ""};
  c.Tags = {"a"};
  EXPECT_EQ(c.QbitTags(), "");
  // Verification switched off means skipping it, while a client that leaves the setting out does
  // not skip, so "unset" and "false" must stay distinct.
  c.VerifyWebUICertificate = false;
  EXPECT_TRUE(c.QbitTLSSkipVerify());
  EXPECT_FALSE(TorrentClientConfig{}.QbitTLSSkipVerify());
  EXPECT_TRUE(TorrentClientConfig{}.FallbackAllowed());
}

TEST(TorrentClientTest, WrittenForm) {
  TorrentClientConfig c;
  c.Username = "u";
  // Left out of the tree while the type is "qbit", and written once it becomes "watch" below.
  c.WatchFolder = "/w";
  // A list with one empty folder counts as no folder, so no key for it appears in either form.
  c.LinkedFolder = {""};
  c.AllowFallback = true;
  c.VerifyWebUICertificate = true;
  Tree y = TorrentClientToTree(c, fields::Form::kYAML);
  EXPECT_EQ(y, Tree::parse(R"({"allow_fallback":true,"qbit_user":"u","type":"qbit","verify_webui_certificate":true})"));
  // With a watch type and a proxy set, the user name is no longer written, and the JSON form uses
  // the member names where YAML uses snake case.
  c.Type = "watch";
  c.JynProxyURL = "p";
  Tree j = TorrentClientToTree(c, fields::Form::kJSON);
  EXPECT_EQ(j, Tree::parse(R"({"AllowFallback":true,"JynProxyURL":"p","Type":"watch","VerifyWebUICertificate":true,"WatchFolder":"/w"})"));
  // An explicit tls_skip_verify survives a save as the certificate setting.
  TorrentClientConfig skip;
  skip.TLSSkipVerify = true;
  Config cfg;
  cfg.TorrentClients["s"] = skip;
  Config back;
  // ASSERT, because `at("s")` below throws when the client was not read back.
  ASSERT_TRUE(UnmarshalYAML(*MarshalYAML(cfg), back));
  EXPECT_TRUE(back.TorrentClients.at("s").QbitTLSSkipVerify());
}

}  // namespace
}  // namespace pomex::config
