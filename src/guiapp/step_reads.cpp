// The one table of what each release step reads, and the settings digests made from it.
#include "guiapp/step_reads.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "base/strings.h"
#include "config/config.h"
#include "config/secrets.h"
#include "digest/sha256.h"
#include "guiapp/release_steps_internal.h"

namespace pomex::guiapp::internal {

namespace {

using In = StepInput;

// Where a tracker's sections stand in the settings' JSON tree.
constexpr std::string_view kTrackerSections = "Trackers.Trackers";

// Which host a tracker's images go to is read when images are uploaded and descriptions built,
// never when a release is looked up or searched for.
#define POMEX_IMAGE_HOST_CHOICES "ImageHost", "ImgRehost", "ImgAPI"

// How a site is reached and who the user is there: its lookups, searches and logins read these.
// A site's upload-form flags (anonymous, mod queue, draft, internal, exclusive, channel, ...) are
// read only by what is sent, the dry run and the upload.
#define POMEX_SITE_ACCOUNT                                                                                  \
  "URL", "APIKey", "PTPAPIUser", "PTPAPIKey", "Username", "Password", "Passkey", "AnnounceURL", "OTPURI", \
      "BhdRSSKey", "api_url"

// The torrent-client search the metadata preview runs: which clients, how each is reached, and
// the piece-size preference and tracker order it judges the torrents found by (MTV's own setting
// is read whichever trackers are chosen). A client stands in the settings' tree in its written
// form, where each pair of keys for one thing is one field. A client's injection fields
// (category, tags, save paths, linking) are the upload's alone.
#define POMEX_CLIENT_SEARCH_SETTINGS                                                                      \
  "ClientSetup.DefaultClient", "ClientSetup.SearchClients", "TorrentClients.*.Type",                     \
      "TorrentClients.*.JynProxyURL", "TorrentClients.*.QbitURL", "TorrentClients.*.QbitPort",           \
      "TorrentClients.*.QbitUser", "TorrentClients.*.QbitPass", "TorrentClients.*.VerifyWebUICertificate", \
      "TorrentCreation.PreferMax16", "Trackers.PreferredTracker", "Trackers.Trackers.MTV.PreferMTV"

// What changes the frames an image is made of: the count, the overlay, tone mapping and the
// encoding. How many captures run at once changes none of them.
// What a description is written from: every description setting but its process limit, which
// nothing the steps make reads.
#define POMEX_DESCRIPTION_SETTINGS                                                                       \
  "Description.AddLogo", "Description.LogoSize", "Description.LogoLanguage", "Description.ThumbnailSize",  \
      "Description.ScreensPerRow", "Description.EpisodeOverview", "Description.TonemappedHeader",          \
      "Description.MultiScreens", "Description.PackThumbSize", "Description.CharLimit",                    \
      "Description.FileLimit", "Description.CustomDescriptionHeader", "Description.ScreenshotHeader",      \
      "Description.DiscMenuHeader", "Description.CustomSignature", "Description.AddBlurayLink",            \
      "Description.UseBlurayImages", "Description.BlurayImageSize"

#define POMEX_FRAME_SETTINGS                                                                            \
  "ScreenshotHandling.FrameOverlay", "ScreenshotHandling.OverlayTextSize", "ScreenshotHandling.ToneMap", \
      "ScreenshotHandling.UseLibplacebo", "ScreenshotHandling.FFmpegCompression",                        \
      "ScreenshotHandling.TonemapAlgorithm", "ScreenshotHandling.Desat"

const std::vector<StepReads> kTable = {
    {"playlists", {}, {}, {In::kSource, In::kPlaylist}, {}},
    // The preparation: lookups, the Blu-ray report's options, the client search, and what each
    // tracker knows of the release: its lookups, its rules, its claims and the name it gives.
    {"metadata",
     {"MainSettings.TMDBAPI", "MainSettings.TVDBAPI", "MainSettings.SceneDetection", "Metadata", "ArrIntegration",
      "Description.AddBlurayLink", "Description.UseBlurayImages", "Trackers.DefaultTrackers",
      POMEX_CLIENT_SEARCH_SETTINGS},
     {POMEX_SITE_ACCOUNT, "MyAnnounceURL", "CheckForRules", "TagForCustomRelease", "claim_window_grace_hours"},
     {In::kSource, In::kPlaylist, In::kIDs, In::kNames},
     {}},
    // The frames of another title are dropped with its facts: the ids are part of their key.
    {"screenshots",
     {"ScreenshotHandling.Screens", POMEX_FRAME_SETTINGS},
     {},
     {In::kSource, In::kPlaylist, In::kIDs},
     {}},
    {"menus", {"ScreenshotHandling.MaxMenuItems", POMEX_FRAME_SETTINGS}, {}, {In::kSource}, {}},
    {"images",
     {"ImageHosting", "ScreenshotHandling.MinSuccessfulUploads"},
     {POMEX_IMAGE_HOST_CHOICES},
     {In::kIDs},
     {"screenshots", "menus"}},
    // How many uploaded screenshots a description must carry is its rule: the counts are read. Of
    // a tracker: where its images go, and what its own description is laid out with.
    {"description",
     {"MainSettings.TMDBAPI", "ImageHosting", "ScreenshotHandling.Screens", "ScreenshotHandling.MinSuccessfulUploads",
      "ScreenshotHandling.CutoffScreens", POMEX_DESCRIPTION_SETTINGS},
     {POMEX_IMAGE_HOST_CHOICES, "CustomLayout", "AddWebSourceToDesc", "ImageCount"},
     {In::kEdits},
     // A DVD's description carries its menu images beside the final choice.
     {"metadata", "menus", "images"}},
    // The search asks the sites, with each one's account; without a held preview it runs the
    // client search too. Whether what it finds is cross-seeded is the upload's to read: the
    // search finds the same either way.
    {"dupes",
     {POMEX_CLIENT_SEARCH_SETTINGS},
     {POMEX_SITE_ACCOUNT},
     {In::kSource, In::kPlaylist, In::kIDs, In::kNames},
     {"metadata"}},
    // What would be sent: the torrent made, the client it goes to and each site's form. It builds
    // the descriptions it sends from the links of the screenshots chosen and of a DVD's menu
    // images, so it reads those too.
    {"dryrun",
     {"MainSettings.TMDBAPI", "MainSettings.TrackerPassChecks", "ImageHosting", "ScreenshotHandling.Screens",
      "ScreenshotHandling.MinSuccessfulUploads", "ScreenshotHandling.CutoffScreens", POMEX_DESCRIPTION_SETTINGS,
      "ClientSetup",
      "TorrentClients", "TorrentCreation.PreferMax16", "PostUpload.SearchRequests", "PostUpload.CrossSeeding",
      "PostUpload.CrossSeedCheckEverything"},
     {"*"},
     {In::kNames, In::kEdits},
     // The final choice and the menu images too: links of the pictures held before are not what
     // it sends now.
     {"metadata", "screenshots", "menus", "images", "description"}},
};

#undef POMEX_FRAME_SETTINGS
#undef POMEX_DESCRIPTION_SETTINGS
#undef POMEX_CLIENT_SEARCH_SETTINGS
#undef POMEX_SITE_ACCOUNT
#undef POMEX_IMAGE_HOST_CHOICES

const std::vector<UnreadSetting> kUnread = {
    {"MainSettings.UpdateNotification", "what the screens show"},
    {"MainSettings.VerboseNotification", "what the screens show"},
    {"MainSettings.InputHistoryLimit", "what the screens remember"},
    {"MainSettings.DBPath", "where the program keeps its records; a save cannot change it"},
    {"MainSettings.UseFavicons", "what the screens show"},
    {"MainSettings.FaviconOnly", "what the screens show"},
    {"ScreenshotHandling.ProcessLimit", "how many captures run at once"},
    {"Description.ProcessLimit", "no step reads it"},
    {"ScreenshotHandling.MaxConcurrentUploads", "how many images are sent at once"},
    {"ScreenshotHandling.FFmpegLimit", "how many threads a capture uses"},
    {"TorrentCreation.HalynThreads", "how many threads hash the torrent"},
    {"TorrentCreation.RehashCooldown", "how long a rehash waits"},
    {"PostUpload.InjectDelay", "how long the hand-over to the client waits"},
    {"PostUpload.ShowUploadDuration", "what the log says after an upload"},
    {"PostUpload.PrintTrackerMessages", "what the log says after an upload"},
    {"PostUpload.PrintTrackerLinks", "what the log says after an upload"},
    {"PostUpload.MaxConcurrentTrackers", "how many sites are sent to at once"},
    {"Logging", "what the log keeps"},
};

std::string readsDigest(std::string_view text) { return digest::SHA256Hex(text).substr(0, 20); }

std::string readsUpper(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }

const json::Value* trackerSection(const json::Value& tree, std::string_view id) {
  const json::Value* all = settingAt(tree, kTrackerSections);
  if (all == nullptr || !all->is_object()) return nullptr;
  const std::string want = readsUpper(id);
  for (const auto& [name, entry] : all->items()) {
    if (readsUpper(name) == want) return &entry;
  }
  return nullptr;
}

bool zeroValue(const json::Value& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v.get<double>() == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  if (v.is_array() || v.is_object()) return v.empty();
  return false;
}

// What one tracker's section gives the step: the fields read, in their order. A field at its zero
// value counts as absent, so a section written out with nothing set reads as no section.
json::Value trackerReads(const StepReads& r, const json::Value& section) {
  json::Value out = json::Value::object();
  if (!section.is_object()) return out;
  const bool every = std::ranges::find(r.trackerFields, "*") != r.trackerFields.end();
  for (const auto& [field, value] : section.items()) {
    const bool listed = every || std::ranges::find(r.trackerFields, field) != r.trackerFields.end();
    if (listed && !zeroValue(value)) out[field] = value;
  }
  return out;
}

// The value at a place whose "*" stands for every entry of a map: an object of each entry's value
// there (null for an entry without it), so that an entry added or taken away is read too.
json::Value readAt(const json::Value& tree, std::string_view place) {
  const size_t star = place.find('*');
  if (star == std::string_view::npos) {
    const json::Value* v = settingAt(tree, place);
    return v == nullptr ? json::Value() : *v;
  }
  const std::string_view prefix = place.substr(0, star == 0 ? 0 : star - 1);
  const std::string_view rest = star + 2 <= place.size() ? place.substr(star + 2) : std::string_view();
  const json::Value* map = prefix.empty() ? &tree : settingAt(tree, prefix);
  json::Value out = json::Value::object();
  if (map == nullptr || !map->is_object()) return out;
  for (const auto& [key, entry] : map->items()) out[key] = rest.empty() ? entry : readAt(entry, rest);
  return out;
}

// One part of what a step reads: a place as the table lists it with its value, or a tracker's id
// with the fields read of its section.
struct ReadPart {
  std::string name;
  json::Value value;
  bool tracker = false;
};

std::vector<ReadPart> readParts(const StepReads& r, const json::Value& tree, const std::vector<std::string>& trackers) {
  std::vector<ReadPart> out;
  for (std::string_view place : r.settings) out.push_back({std::string(place), readAt(tree, place)});
  if (!r.trackerFields.empty()) {
    std::set<std::string> ids;
    for (const std::string& t : trackers) ids.insert(readsUpper(t));
    for (const std::string& id : ids) {
      const json::Value* section = trackerSection(tree, id);
      out.push_back({id, trackerReads(r, section == nullptr ? json::Value() : *section), true});
    }
  }
  return out;
}

// The members of two objects that differ: in value, or present in one alone.
std::vector<std::string> differingMembers(const json::Value& a, const json::Value& b) {
  std::set<std::string> names;
  for (const json::Value* o : {&a, &b})
    if (o->is_object())
      for (const auto& [k, _] : o->items()) names.insert(k);
  std::vector<std::string> out;
  for (const std::string& k : names) {
    const json::Value* x = a.is_object() ? json::FindExact(a, k) : nullptr;
    const json::Value* y = b.is_object() ? json::FindExact(b, k) : nullptr;
    if ((x == nullptr) != (y == nullptr) || (x != nullptr && *x != *y)) out.push_back(k);
  }
  return out;
}

}  // namespace

const std::vector<StepReads>& stepReadsTable() { return kTable; }

const StepReads* stepReadsOf(std::string_view step) {
  auto it = std::ranges::find(kTable, step, &StepReads::step);
  return it == kTable.end() ? nullptr : &*it;
}

const std::vector<UnreadSetting>& settingsReadByNoStep() { return kUnread; }

const json::Value* settingAt(const json::Value& tree, std::string_view place) {
  const json::Value* at = &tree;
  for (const std::string& part : strings::Split(place, ".")) {
    if (!at->is_object()) return nullptr;
    at = json::FindExact(*at, part);
    if (at == nullptr) return nullptr;
  }
  return at;
}

json::Value settingsTreeForKeys(const config::Config& cfg) {
  config::Config copy = config::cloneConfig(cfg);
  // A secret stands as a digest of its value: a new key moves the steps that read it, and the key
  // itself is never kept. Its place in the tree says where it is; the field it was read from does
  // not count, so a client's password given under either of its two keys reads the same.
  (void)config::walkSecretFields(&copy, [](const std::string&, std::string& v) -> Status {
    std::string_view trimmed = strings::TrimSpace(v);
    v = trimmed.empty() ? std::string() : "secret:" + digest::SHA256Hex("step key secret\n" + std::string(trimmed));
    return OkStatus();
  });
  Result<json::Value> tree = config::ToJSON(copy);
  return tree ? std::move(*tree) : json::Value::object();
}

std::string stepSettingsDigest(std::string_view step, const json::Value& tree,
                               const std::vector<std::string>& trackers) {
  const StepReads* r = stepReadsOf(step);
  if (r == nullptr || (r->settings.empty() && r->trackerFields.empty())) return "";
  json::Value read = json::Value::array();
  for (ReadPart& part : readParts(*r, tree, trackers))
    read.push_back(json::Value::array({std::move(part.name), std::move(part.value)}));
  return readsDigest(json::Marshal(read));
}

std::vector<std::string> stepSettingsChanged(std::string_view step, const json::Value& before,
                                             const json::Value& after, const std::vector<std::string>& trackers) {
  const StepReads* r = stepReadsOf(step);
  if (r == nullptr) return {};
  const std::vector<ReadPart> was = readParts(*r, before, trackers);
  const std::vector<ReadPart> now = readParts(*r, after, trackers);
  std::vector<std::string> out;
  for (size_t i = 0; i < was.size(); ++i) {
    const ReadPart& a = was[i];
    if (a.value == now[i].value) continue;
    if (a.tracker) {
      for (const std::string& field : differingMembers(a.value, now[i].value))
        out.push_back(std::string(kTrackerSections) + "." + a.name + "." + field);
    } else if (const size_t star = a.name.find('*'); star != std::string::npos) {
      for (const std::string& entry : differingMembers(a.value, now[i].value))
        out.push_back(a.name.substr(0, star) + entry + a.name.substr(star + 1));
    } else {
      out.push_back(a.name);
    }
  }
  return out;
}

std::vector<std::string> stepsMovedBySettings(const config::Config& before, const config::Config& after) {
  std::set<std::string> ids;
  for (const config::Config* c : {&before, &after}) {
    for (const auto& [id, _] : c->Trackers.Trackers) ids.insert(readsUpper(id));
  }
  return stepsMovedBySettingsTrees(settingsTreeForKeys(before), settingsTreeForKeys(after), {ids.begin(), ids.end()});
}

std::vector<std::string> stepsMovedBySettingsTrees(const json::Value& before, const json::Value& after,
                                                   const std::vector<std::string>& trackers) {
  // Two releases alike in all but the settings, with every step's result standing for every
  // tracker given: the steps whose keys differ are those the change moves.
  ReleaseStepFacts was, now;
  for (ReleaseStepFacts* f : {&was, &now}) {
    f->path = "release";
    // A disc with menus shows every step that reads settings.
    f->disc = "DVD";
    f->trackers = trackers;
  }
  was.settings = std::make_shared<const json::Value>(before);
  now.settings = std::make_shared<const json::Value>(after);
  std::vector<std::string> out;
  for (const StepReads& r : kTable) {
    const std::string step(r.step);
    const std::string a = keyText(expectedStepKey(step, was));
    const std::string b = keyText(expectedStepKey(step, now));
    if (a != b) out.push_back(step);
    for (auto [f, key] : {std::pair{&was, a}, std::pair{&now, b}}) {
      db::StepResultRow row;
      row.Step = step;
      row.InputKey = key;
      row.Trackers = f->trackers;
      f->rows[step] = std::move(row);
    }
  }
  return out;
}

}  // namespace pomex::guiapp::internal
