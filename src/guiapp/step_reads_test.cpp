#include "guiapp/step_reads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/strings.h"
#include "config/config.h"
#include "guiapp/release_steps_internal.h"

namespace pomex::guiapp {
namespace {

using internal::settingsReadByNoStep;
using internal::stepReadsTable;

// The shipped settings with a tracker, and clients that between them write out every field a
// client has: a qBittorrent reached directly, one through a proxy and a watched folder.
config::Config baseSettings() {
  Result<config::Config> defaults = config::LoadEmbeddedDefaultConfig();
  EXPECT_TRUE(defaults.has_value());
  config::Config cfg = defaults ? *defaults : config::Config{};
  cfg.Trackers.Trackers["AITHER"] = {};
  cfg.TorrentClients.clear();
  config::TorrentClientConfig& qbit = cfg.TorrentClients["qbit"];
  qbit.QbitURL = "http://127.0.0.1";
  qbit.QbitPort = 8080;
  qbit.QbitUser = "u";
  qbit.QbitPass = "p";
  qbit.QbitCategoryValue = "films";
  qbit.QbitTag = "pomex";
  qbit.QbitCrossCategory = "cross";
  qbit.QbitCrossTag = "cross";
  qbit.UseTrackerAsTag = true;
  qbit.Linking = "hardlink";
  qbit.AllowFallback = true;
  qbit.LinkedFolder = {"/links"};
  qbit.LocalPath = {"/local"};
  qbit.RemotePath = {"/remote"};
  qbit.AutomaticManagementPaths = {"/auto"};
  qbit.VerifyWebUICertificate = true;
  cfg.TorrentClients["jyn"].JynProxyURL = "http://127.0.0.1:9999";
  cfg.TorrentClients["watched"].Type = "watch";
  cfg.TorrentClients["watched"].WatchFolder = "/watch";
  cfg.TorrentClients["watched"].StorageDir = "/torrents";
  return cfg;
}

// Every field of the settings as a place, walked from the settings' own tree: a field added to the
// settings is found here without anyone listing it. Tracker and client fields stand once for all
// entries ("Trackers.Trackers.*.Anon", "TorrentClients.*.URL").
std::set<std::string> settingPlaces() {
  Result<json::Value> tree = config::ToJSON(baseSettings());
  EXPECT_TRUE(tree.has_value());
  std::set<std::string> out;
  for (const auto& [section, fields] : tree->items()) {
    if (section == "TorrentClients") {
      for (const auto& [_, client] : fields.items())
        for (const auto& [field, __] : client.items()) out.insert("TorrentClients.*." + field);
      continue;
    }
    for (const auto& [field, value] : fields.items()) {
      if (section == "Trackers" && field == "Trackers") {
        for (const auto& [_, entry] : value.items())
          for (const auto& [name, __] : entry.items()) out.insert("Trackers.Trackers.*." + name);
        continue;
      }
      out.insert(section + "." + field);
    }
  }
  return out;
}

bool under(std::string_view place, std::string_view listed) {
  return place == listed || (place.starts_with(listed) && place[listed.size()] == '.');
}

// A place falls under a listed one part by part, "*" on either side matching any part: the place
// "Trackers.Trackers.*.PreferMTV" (the field of any tracker) under "Trackers.Trackers.MTV.PreferMTV".
bool matches(std::string_view place, std::string_view listed) {
  const std::vector<std::string> p = strings::Split(place, "."), l = strings::Split(listed, ".");
  if (l.size() > p.size()) return false;
  for (size_t i = 0; i < l.size(); ++i)
    if (p[i] != l[i] && p[i] != "*" && l[i] != "*") return false;
  return true;
}

// The tracker whose sections the steps cover in these tests.
constexpr std::string_view kCovered = "AITHER";

// The steps that read a place, by the table. A tracker's field is read through the step's tracker
// fields for a covered tracker ("*" standing for any), and through its settings for the one named.
std::vector<std::string> readersOf(const std::string& place) {
  std::vector<std::string> out;
  constexpr std::string_view kTracker = "Trackers.Trackers.";
  for (const auto& r : stepReadsTable()) {
    bool reads = std::ranges::any_of(r.settings, [&](std::string_view s) { return matches(place, s); });
    if (place.starts_with(kTracker)) {
      const std::vector<std::string> parts = strings::Split(place.substr(kTracker.size()), ".");
      const bool covered = parts.front() == "*" || parts.front() == kCovered;
      reads = reads || (covered && std::ranges::any_of(r.trackerFields, [&](std::string_view f) {
                          return f == "*" || f == parts.back();
                        }));
    }
    if (reads) out.emplace_back(r.step);
  }
  return out;
}

// Each field of the settings is read by a step or listed, with why, as read by none; never both,
// and nothing is listed that the settings do not have.
TEST(StepReadsTest, EverySettingIsReadByAStepOrSaysWhyNone) {
  const std::set<std::string> places = settingPlaces();
  ASSERT_GT(places.size(), 150u);
  for (const std::string& place : places) {
    SCOPED_TRACE(place);
    const bool unread = std::ranges::any_of(settingsReadByNoStep(),
                                            [&](const auto& u) { return under(place, u.place); });
    const std::vector<std::string> readers = readersOf(place);
    EXPECT_NE(unread, !readers.empty()) << (unread ? "listed as read by no step, yet read by " + readers.front()
                                                   : "read by no step and not listed as such");
  }
  for (const auto& u : settingsReadByNoStep()) {
    EXPECT_TRUE(std::ranges::any_of(places, [&](const std::string& p) { return under(p, u.place); })) << u.place;
    EXPECT_FALSE(u.why.empty()) << u.place;
  }
  for (const auto& r : stepReadsTable()) {
    for (std::string_view s : r.settings) {
      EXPECT_TRUE(std::ranges::any_of(places, [&](const std::string& p) { return matches(p, s); }))
          << r.step << " reads " << s << ", which the settings do not have";
    }
  }
}

// Every field changed alone moves exactly the steps whose reads hold it, and a field read by none
// moves none: the keys and a save's answer come from the table, for every field the tree has. A
// tracker's fields are changed for the tracker covered and for MTV, covered by no step here,
// whose own preference the client search reads all the same. What each step reads that changed
// is named where it was changed.
TEST(StepReadsTest, EachFieldChangedAloneMovesTheStepsThatReadIt) {
  config::Config base = baseSettings();
  base.Trackers.Trackers.try_emplace("MTV");
  const json::Value tree = internal::settingsTreeForKeys(base);
  auto changed = [](const json::Value& v) -> json::Value {
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number_integer()) return v.get<int64_t>() + 7;
    if (v.is_number_float()) return v.get<double>() + 0.5;
    if (v.is_string()) return v.get<std::string>() + "-zq";
    if (v.is_array()) return json::Value::array({"zq"});
    return "zq";
  };
  const std::vector<std::string> covered = {std::string(kCovered)};
  int walked = 0;
  for (const std::string& place : settingPlaces()) {
    if (place == "MainSettings.DBPath") continue;  // a save refuses to change it
    std::vector<std::string> concrete = {place};
    if (place.starts_with("Trackers.Trackers.*.")) {
      concrete = {place, place};
      concrete[0].replace(18, 1, kCovered);
      concrete[1].replace(18, 1, "MTV");
    }
    if (place.starts_with("TorrentClients.*.")) concrete[0].replace(15, 1, "qbit");
    for (const std::string& at : concrete) {
      json::Value edited = tree;
      json::Value* v = &edited;
      for (const std::string& part : strings::Split(at, ".")) v = &(*v)[part];
      *v = changed(*v);
      SCOPED_TRACE(at);
      ++walked;
      std::vector<std::string> moved = internal::stepsMovedBySettingsTrees(tree, edited, covered);
      std::vector<std::string> readers = readersOf(at);
      for (const auto& r : stepReadsTable()) {
        const bool reads = std::ranges::find(readers, r.step) != readers.end();
        const std::vector<std::string> named = internal::stepSettingsChanged(r.step, tree, edited, covered);
        EXPECT_EQ(named.empty(), !reads) << r.step;
        for (const std::string& p : named) EXPECT_TRUE(at == p || under(at, p)) << r.step << " names " << p;
      }
      // A step built on a moved step's kept result moves with it.
      for (const auto& r : stepReadsTable()) {
        bool on = std::ranges::any_of(r.results, [&](std::string_view s) {
          return (s == "metadata" || s == "description") && std::ranges::find(readers, s) != readers.end();
        });
        if (on && std::ranges::find(readers, r.step) == readers.end()) readers.emplace_back(r.step);
      }
      std::vector<std::string> want;
      for (const auto& r : stepReadsTable())
        if (std::ranges::find(readers, r.step) != readers.end()) want.emplace_back(r.step);
      EXPECT_EQ(moved, want);
    }
  }
  EXPECT_GT(walked, 200);
  // A client added or taken away is read by the steps that read any client: the search and what
  // is sent.
  json::Value added = tree;
  added["TorrentClients"]["zq"] = json::Value::object({{"Type", "qbittorrent"}});
  EXPECT_EQ(internal::stepsMovedBySettingsTrees(tree, added, covered),
            (std::vector<std::string>{"metadata", "description", "dupes", "dryrun"}));
  const std::vector<std::string> named = internal::stepSettingsChanged("metadata", tree, added, covered);
  EXPECT_NE(std::ranges::find(named, "TorrentClients.zq.Type"), named.end());
  for (const std::string& p : named) EXPECT_TRUE(p.starts_with("TorrentClients.zq.")) << p;
  // A secret is read as a digest: a new value moves what reads it, and its text is nowhere.
  config::Config keyed = baseSettings();
  keyed.Trackers.Trackers["AITHER"].APIKey = "zq-first-key";
  config::Config rekeyed = keyed;
  rekeyed.Trackers.Trackers["AITHER"].APIKey = "zq-second-key";
  EXPECT_EQ(internal::stepsMovedBySettings(keyed, rekeyed),
            (std::vector<std::string>{"metadata", "description", "dupes", "dryrun"}));
  EXPECT_EQ(json::Marshal(internal::settingsTreeForKeys(keyed)).find("zq-first-key"), std::string::npos);
  // A client's password under either of its two keys is the same password.
  config::Config pair = baseSettings();
  pair.TorrentClients["qbit"].QbitPass.clear();
  pair.TorrentClients["qbit"].Password = "p";
  EXPECT_EQ(internal::stepsMovedBySettings(baseSettings(), pair), std::vector<std::string>{});
}

}  // namespace
}  // namespace pomex::guiapp
