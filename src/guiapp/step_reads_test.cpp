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

// The shipped settings with a tracker and a client whose every field is written out.
config::Config baseSettings() {
  Result<config::Config> defaults = config::LoadEmbeddedDefaultConfig();
  EXPECT_TRUE(defaults.has_value());
  config::Config cfg = defaults ? *defaults : config::Config{};
  cfg.Trackers.Trackers["AITHER"] = {};
  cfg.TorrentClients["qbit"] = {};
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

// The steps that read a place, by the table.
std::vector<std::string> readersOf(const std::string& place) {
  std::vector<std::string> out;
  constexpr std::string_view kTracker = "Trackers.Trackers.*.";
  for (const auto& r : stepReadsTable()) {
    bool reads = false;
    if (place.starts_with(kTracker)) {
      std::string field = place.substr(kTracker.size());
      const bool every = std::ranges::find(r.trackerFields, "*") != r.trackerFields.end();
      reads = every ? std::ranges::find(r.trackerFieldsLeftOut, field) == r.trackerFieldsLeftOut.end()
                    : std::ranges::find(r.trackerFields, field) != r.trackerFields.end();
    } else if (place.starts_with("TorrentClients.")) {
      reads = std::ranges::find(r.settings, "TorrentClients") != r.settings.end();
    } else {
      reads = std::ranges::any_of(r.settings, [&](std::string_view s) { return under(place, s); });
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
      EXPECT_TRUE(std::ranges::any_of(places, [&](const std::string& p) { return under(p, s); }))
          << r.step << " reads " << s << ", which the settings do not have";
    }
  }
}

// Every field changed alone moves exactly the steps whose reads hold it, and a field read by none
// moves none: the keys and a save's answer come from the table, for every field the tree has.
TEST(StepReadsTest, EachFieldChangedAloneMovesTheStepsThatReadIt) {
  const json::Value tree = internal::settingsTreeForKeys(baseSettings());
  auto changed = [](const json::Value& v) -> json::Value {
    if (v.is_boolean()) return !v.get<bool>();
    if (v.is_number_integer()) return v.get<int64_t>() + 7;
    if (v.is_number_float()) return v.get<double>() + 0.5;
    if (v.is_string()) return v.get<std::string>() + "-zq";
    if (v.is_array()) return json::Value::array({"zq"});
    return "zq";
  };
  int walked = 0;
  for (const std::string& place : settingPlaces()) {
    if (place == "MainSettings.DBPath") continue;  // a save refuses to change it
    std::string at = place;
    if (at.starts_with("Trackers.Trackers.*.")) at.replace(18, 1, "AITHER");
    if (at.starts_with("TorrentClients.*.")) at.replace(15, 1, "qbit");
    json::Value edited = tree;
    json::Value* v = &edited;
    for (const std::string& part : strings::Split(at, ".")) v = &(*v)[part];
    *v = changed(*v);
    SCOPED_TRACE(place);
    ++walked;
    std::vector<std::string> moved = internal::stepsMovedBySettingsTrees(tree, edited, {"AITHER"});
    std::vector<std::string> readers = readersOf(place);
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
  EXPECT_GT(walked, 150);
  // A secret is read as a digest: a new value moves what reads it, and its text is nowhere.
  config::Config keyed = baseSettings();
  keyed.Trackers.Trackers["AITHER"].APIKey = "zq-first-key";
  config::Config rekeyed = keyed;
  rekeyed.Trackers.Trackers["AITHER"].APIKey = "zq-second-key";
  EXPECT_EQ(internal::stepsMovedBySettings(keyed, rekeyed),
            (std::vector<std::string>{"metadata", "description", "dupes", "dryrun"}));
  EXPECT_EQ(json::Marshal(internal::settingsTreeForKeys(keyed)).find("zq-first-key"), std::string::npos);
}

}  // namespace
}  // namespace pomex::guiapp
