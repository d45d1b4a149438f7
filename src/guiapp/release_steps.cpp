// The release steps controller: gathers what a release's step states read, records what each
// step's call or job ended with beside the key of its inputs, and tells every page of a change.
#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "api/helpers.h"
#include "api/stored_records.h"
#include "api/upload_standings.h"
#include "base/format.h"
#include "base/strings.h"
#include "config/config.h"
#include "digest/sha256.h"
#include "filesystem/filesystem.h"
#include "guiapp/bind_internal.h"
#include "guiapp/release_steps_internal.h"

#include "core/same_content.h"
#include "db/content_uploads.h"
#include "guiapp/upload_client_answers_reader_internal.h"
#include "guiapp/step_reads.h"
#include "trackers/image_host_resolution.h"

namespace pomex::guiapp::internal {

namespace fs = std::filesystem;

namespace {

// The state call reads local files and the database only.
constexpr std::chrono::seconds kStepsReadTimeout{20};

constexpr std::string_view kDupeJobPrefix = "dupe:job:";
constexpr std::string_view kUploadJobPrefix = "upload:job:";
constexpr std::string_view kMenuJobPrefix = "dvdmenu:job:";
constexpr std::string_view kSettingsAppliedEvent = "settings:applied";

std::string digestOf(std::string_view text) { return digest::SHA256Hex(text).substr(0, 20); }

std::vector<std::string> stringsAt(const json::Value& v, std::string_view field) {
  std::vector<std::string> out;
  const json::Value* list = fieldAnyCase(v, field);
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& e : *list) {
    if (e.is_string())
      out.push_back(e.get<std::string>());
    else if (e.is_object()) {
      if (const json::Value* t = fieldAnyCase(e, "tracker"); t != nullptr && t->is_string())
        out.push_back(t->get<std::string>());
    }
  }
  return out;
}

std::string textAt(const json::Value& v, std::string_view field) {
  const json::Value* s = json::FindExact(v, field);
  return s != nullptr && s->is_string() ? s->get<std::string>() : "";
}

std::string anyCaseText(const json::Value& v, std::string_view field) {
  const json::Value* s = fieldAnyCase(v, field);
  return s != nullptr && s->is_string() ? s->get<std::string>() : "";
}

bool terminalStatus(std::string_view s) {
  return s == "completed" || s == "completed_with_errors" || s == "failed" || s == "canceled";
}

// What a duplicate check found, per tracker, as the upload gate reads it.
json::Value dupeOutcomeOf(const std::vector<api::DupeCheckResult>& results, std::string* note) {
  json::Value searched = json::Value::array(), failed = json::Value::array(), hits = json::Value::array(),
              skipped = json::Value::array();
  std::vector<std::string> hitNames, failedNames, skippedNames;
  for (const auto& r : results) {
    std::string t = strings::ToUpper(strings::TrimSpace(r.Tracker));
    if (r.Skipped) {
      skipped.push_back(json::Value{{"Tracker", t}, {"Reason", r.SkipReason}});
      skippedNames.push_back(t);
    } else if (!r.Error.empty() || r.ContentFail || strings::ToLower(r.Status) == "failed") {
      failed.push_back(t);
      failedNames.push_back(t);
    } else {
      searched.push_back(t);
      if (r.HasDupes) {
        hits.push_back(t);
        hitNames.push_back(t);
      }
    }
  }
  std::vector<std::string> parts;
  if (!failedNames.empty()) parts.push_back("search failed on " + strings::Join(failedNames, ", "));
  if (!hitNames.empty()) parts.push_back("possible duplicates on " + strings::Join(hitNames, ", "));
  if (parts.empty() && !searched.empty()) parts.push_back("no duplicates found");
  if (!skippedNames.empty()) parts.push_back("not searched on " + strings::Join(skippedNames, ", "));
  if (parts.empty()) parts.push_back("nothing was searched");
  std::string s = strings::Join(parts, "; ");
  s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  *note = s;
  return json::Value{{"Searched", searched}, {"Failed", failed}, {"Hits", hits}, {"Skipped", skipped}};
}

std::vector<api::DupeCheckResult> dupeResultsOf(const json::Value& v) {
  std::vector<api::DupeCheckResult> out;
  // A summary carries its results; a job's snapshot carries them per tracker, its fields named
  // in any letter case.
  if (const json::Value* list = fieldAnyCase(v, "Results"); list != nullptr && list->is_array()) {
    for (const auto& e : *list) {
      if (auto r = api::DupeCheckResult::FromJSON(e); r) out.push_back(std::move(*r));
    }
    return out;
  }
  if (const json::Value* list = fieldAnyCase(v, "trackers"); list != nullptr && list->is_array()) {
    for (const auto& e : *list) {
      const json::Value* res = fieldAnyCase(e, "result");
      api::DupeCheckResult r;
      if (res != nullptr) {
        if (auto parsed = api::DupeCheckResult::FromJSON(*res); parsed) r = std::move(*parsed);
      }
      if (r.Tracker.empty()) r.Tracker = anyCaseText(e, "tracker");
      if (anyCaseText(e, "status") == "failed" && r.Error.empty()) r.Error = anyCaseText(e, "message");
      out.push_back(std::move(r));
    }
  }
  return out;
}

// The metadata step's words: the release name the preview worked out, and what a missing or
// refused key or a skipped side lookup left out (each said in full in the panel).
std::string previewNote(const json::Value& preview) {
  std::string name(strings::TrimSpace(textAt(preview, "ReleaseName")));
  std::vector<std::string> parts = {name.empty() ? "Preview ready, no release name built" : "Release name: " + name};
  if (std::string damaged(textAt(preview, "DVDDamagedIFO")), copy(textAt(preview, "DVDIFOReadFrom"));
      !damaged.empty() && !copy.empty()) {
    parts.push_back(recoveredCopyWords(damaged, copy));
  }
  static const std::pair<std::string_view, std::string_view> kKeyWarnings[] = {
      {"tmdb refused the api key", "TMDB refused the API key, see the warning"},
      {"tmdb skipped: no tmdb api key is set", "TMDB has no API key set, see the warning"},
      {"tvdb skipped: no tvdb api key is set", "TVDB has no API key set, see the warning"},
  };
  if (const json::Value* w = json::FindExact(preview, "Warnings"); w != nullptr && w->is_array()) {
    for (const auto& e : *w) {
      if (!e.is_string()) continue;
      std::string lower = strings::ToLower(e.get<std::string>());
      for (const auto& [match, words] : kKeyWarnings) {
        if (lower.find(match) != std::string::npos) {
          parts.emplace_back(words);
          break;
        }
      }
    }
  }
  if (const json::Value* side = json::FindExact(preview, "SideLookupWarnings");
      side != nullptr && side->is_array() && !side->empty()) {
    parts.push_back(Sprintf("%d lookup%s skipped, see the warning", static_cast<int64_t>(side->size()),
                            side->size() == 1 ? "" : "s"));
  }
  return strings::Join(parts, " · ");
}

// Which step a bound call runs, and where its arguments are.
struct callShape {
  std::string step;
  // The call records the step's result when it succeeds; otherwise it only runs it (or changes
  // what the states read).
  bool records = false;
  int idsAt = -1;
  int trackersAt = -1;
  // The release path is argument 0; a call of every release has none.
  bool allReleases = false;
  // The call keeps no result but its failure stands for the step (a disc none of whose playlists reads).
  bool failures = false;
};

std::optional<callShape> shapeOf(const std::string& method, const json::Value& args) {
  auto is = [&](std::initializer_list<std::string_view> names) {
    return std::ranges::any_of(names, [&](std::string_view n) { return n == method; });
  };
  if (method == "SavePlaylistSelection") return callShape{std::string(kStepPlaylists), true};
  if (method == "DiscoverPlaylists") return callShape{std::string(kStepPlaylists), false, -1, -1, false, true};
  if (is({"FetchMetadata", "ResetMetadata"})) return callShape{std::string(kStepMetadata), true, 2, 4};
  if (method == "SelectBlurayCandidate") return callShape{std::string(kStepMetadata), true};
  if (method == "GenerateScreenshots") {
    bool menu = args.is_array() && args.size() > 4 && args[4].is_string() && args[4].get<std::string>() == "menu";
    return callShape{std::string(menu ? kStepMenus : kStepScreenshots), false, 1};
  }
  if (method == "SaveFinalScreenshotSelections") return callShape{std::string(kStepScreenshots), true, 1};
  if (method == "ImportMenuImages") return callShape{std::string(kStepMenus), true, 1};
  if (method == "StartDVDMenuCapture") return callShape{std::string(kStepMenus), true, 1};
  if (method == "UploadImages") return callShape{std::string(kStepImages), true, 1, 3};
  if (method == "FetchDescriptionBuilder") return callShape{std::string(kStepDescription), true, 1, 3};
  if (method == "SaveDescriptionOverride") return callShape{std::string(kStepDescription), true, 4, 3};
  if (is({"CheckDupes", "StartDupeCheck"})) return callShape{std::string(kStepDupes), true, 1, 3};
  if (method == "FetchTrackerDryRun") return callShape{std::string(kStepDryRun), true, 1, 3};
  if (is({"DeleteScreenshot", "DeleteTrackerImageURL", "DeleteUploadedImage", "DeleteDVDMenuScreenshot",
          "DeleteHistoryRelease", "StartTrackerUpload", "FetchPreparation"})) {
    return callShape{"", false};
  }
  if (is({"SaveConfig", "ImportConfig", "ImportConfigFile", "DeleteAllHistoryReleases"})) {
    return callShape{"", false, -1, -1, true};
  }
  return std::nullopt;
}

template <class T>
T argAt(const json::Value& args, int i) {
  T out{};
  if (i < 0 || !args.is_array() || static_cast<size_t>(i) >= args.size() || args[i].is_null()) return out;
  (void)json::DecodeInto(args[i], "arg", out);
  return out;
}

// What a step's result is worth to each tracker it ran for, kept beside it; "" for a step whose
// outcome is worked out when it is read.
std::string outcomesDetail(std::string_view step, const std::vector<std::string>& trackers, const std::string& bdmv,
                           const std::vector<std::string>& playlists, bool allPlaylists, const json::Value& result,
                           const std::map<std::string, std::string>& imageOfURL) {
  std::vector<std::string> set = trackerSetOf(trackers);
  // The words come from the core: shown as every message of the core is.
  auto kept = [](StepOutcomes outcomes) {
    for (TrackerOutcome& o : outcomes) o.Why = shownText(o.Why);
    return outcomesText(outcomes);
  };
  if (step == kStepPlaylists) return outcomesText(playlistOutcomes(bdmv, playlists, allPlaylists));
  if (step == kStepDescription) return kept(descriptionOutcomes(result, set));
  if (step == kStepDryRun) {
    // A run for the default trackers speaks of those it covered.
    if (set.empty()) {
      if (const json::Value* list = fieldAnyCase(result, "Trackers"); list != nullptr && list->is_array()) {
        std::vector<std::string> covered;
        for (const auto& e : *list) covered.push_back(anyCaseText(e, "Tracker"));
        set = trackerSetOf(covered);
      }
    }
    StepOutcomes outcomes = dryRunOutcomes(result, set);
    noteDryRunSent(outcomes, result, imageOfURL);
    return kept(std::move(outcomes));
  }
  return "";
}

// Each link's addresses → the image of the final choice it is of.
std::map<std::string, std::string> finalChoiceImageOfURL(const Context& ctx, db::SQLiteRepository& repo,
                                                         const ReleaseStepFacts& f) {
  std::map<std::string, std::string> out;
  const std::set<std::string> chosen(f.finalChoice.begin(), f.finalChoice.end());
  auto links = repo.ListUploadedImagesByPath(ctx, f.path);
  if (!links) return out;
  for (const auto& l : trackers::linksOfPictures(*links, f.finalChoice)) {
    for (const std::string* url : {&l.ImgURL, &l.RawURL, &l.WebURL}) {
      if (std::string u(strings::TrimSpace(*url)); !u.empty()) out[u] = l.ImagePath;
    }
  }
  return out;
}

// The chosen trackers whose saved description an upload sends: an edit kept for trackers that are
// all chosen, the tracker among them.
std::vector<std::string> editedTrackersOf(const std::vector<api::DescriptionOverride>& edits,
                                          const std::vector<std::string>& chosen) {
  std::set<std::string> out;
  for (const api::DescriptionOverride& e : edits) {
    const std::vector<std::string> saved = trackerSetOf(e.Trackers);
    if (strings::TrimSpace(e.Description).empty() || saved.empty()) continue;
    if (!std::ranges::all_of(saved, [&](const std::string& t) { return std::ranges::find(chosen, t) != chosen.end(); }))
      continue;
    out.insert(saved.begin(), saved.end());
  }
  return {out.begin(), out.end()};
}

// The chosen trackers' uploads of these files under another stored path: read from the stored
// snapshots and records only.
std::vector<core::ContentUpload> sameContentUploadsOf(const Context& ctx, db::SQLiteRepository& repo,
                                                      const std::string& path, const std::vector<std::string>& trackers) {
  if (trackers.empty()) return {};
  auto mine = repo.GetByPath(ctx, path);
  if (!mine) return {};
  const core::ReleaseContent now = core::releaseContentOf(*mine);
  auto candidates = db::ListUploadedReleasesOfSize(ctx, repo, now.Size, path);
  if (!candidates) return {};
  std::vector<core::StoredReleaseUploads> others;
  for (const std::string& other : *candidates) {
    auto snapshot = repo.GetByPath(ctx, other);
    auto records = repo.ListUploadHistoryByPath(ctx, other);
    if (!snapshot || !records || records->empty()) continue;
    others.push_back({core::releaseContentOf(*snapshot), std::move(*records)});
  }
  return core::sameContentUploads(now, others, trackers);
}

}  // namespace

std::string requestInputsText(const api::ExternalIDOverrides& ids, const api::ReleaseNameOverrides& names) {
  json::Value v = json::Value::object();
  if (!idsKeyOf(ids).empty()) v["IDs"] = ids.ToJSON();
  if (!namesKeyOf(names).empty()) v["NameOverrides"] = names.ToJSON();
  return v.empty() ? "" : json::Marshal(v);
}

std::string playlistBDMVOf(const std::string& path) {
  return strings::ToUpper(fs::path(path).filename().string()) == "BDMV" ? path : (fs::path(path) / "BDMV").string();
}

std::vector<std::string> playlistChoiceRefusals(const std::string& path, const std::vector<std::string>& chosen,
                                                bool useAll) {
  std::vector<std::string> out;
  OutcomeVerdict v = verdictOf(playlistOutcomes(playlistBDMVOf(path), chosen, useAll), {}, kStepPlaylists);
  if (v.State == "done") return out;
  for (const TrackerOutcome& o : v.Shown)
    if (!o.Usable) out.push_back(o.Why);
  return out;
}

UsedInputs usedInputsOf(const ReleaseStepFacts& f) {
  UsedInputs out;
  out.IDs = nullptr;
  out.NameOverrides = nullptr;
  // The preview's, else the newest row's that ran with inputs of a request.
  const db::StepResultRow* from = nullptr;
  if (auto md = f.rows.find(std::string(kStepMetadata)); md != f.rows.end()) from = &md->second;
  if (from == nullptr) {
    for (const auto& [step, row] : f.rows) {
      if (row.Inputs.empty()) continue;
      if (from == nullptr || from->MadeAt < row.MadeAt) from = &row;
    }
  }
  if (from == nullptr) return out;
  out.Trackers = from->Trackers;
  if (auto v = json::Parse(from->Inputs); v && v->is_object()) {
    if (const json::Value* ids = json::FindExact(*v, "IDs")) out.IDs = *ids;
    if (const json::Value* names = json::FindExact(*v, "NameOverrides")) out.NameOverrides = *names;
  }
  return out;
}

struct ReleaseStepsController::CallMark {
  std::string method;
  callShape shape;
  std::string path;
  std::vector<std::string> trackers;
  api::ExternalIDOverrides ids;
  api::ReleaseNameOverrides names;
  std::optional<ReleaseStepFacts> before;
  // The words the result is stored with, when the call's arguments say them.
  std::string note;
  // A playlist choice: the Blu-ray folder and what was chosen.
  std::string bdmv;
  std::vector<std::string> playlists;
  bool allPlaylists = false;
};

ReleaseStepsController::ReleaseStepsController(AppRuntime& rt) : AppController(rt) {}

void ReleaseStepsController::bindMethods(MethodTable& t) {
  t.add("GetReleaseSteps", *this, &ReleaseStepsController::GetReleaseSteps);
}

Result<ReleaseStepFacts> ReleaseStepsController::gatherFacts(const Context& ctx, const std::string& path,
                                                             const api::ExternalIDOverrides& overrides,
                                                             const std::vector<std::string>& trackers,
                                                             const api::ReleaseNameOverrides& names) {
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return Unexpected(errors::New("config repository not initialized"));
  ReleaseStepFacts f;
  f.path = path;
  f.trackers = trackerSetOf(trackers);
  // The source's files and kind, kept while nothing in them changes.
  SourceFacts::Facts source = sources_.factsOf(ctx, path);
  f.disc = source.disc;
  f.sourceKey = source.key;
  if (!source.cutLimit.empty()) f.sourceCut = sourceCutWords(source.cutLimit, source.cutCount, source.cutAt);
  // A Blu-ray folder's choice is stored under its BDMV folder.
  Result<api::PlaylistSelection> sel = repo->GetPlaylistSelection(ctx, (fs::path(path) / "BDMV").string());
  if (!sel) sel = repo->GetPlaylistSelection(ctx, path);
  if (sel) {
    std::vector<std::string> chosen = sel->SelectedPlaylists;
    std::ranges::sort(chosen);
    if (sel->UseAll || !chosen.empty()) {
      f.playlistKey = digestOf((sel->UseAll ? "all|" : "some|") + strings::Join(chosen, ","));
      f.playlistNote = sel->UseAll ? "Every playlist" : Sprintf("%d chosen", static_cast<int64_t>(chosen.size()));
    }
  }
  f.idsKey = idsKeyOf(overrides);
  f.namesKey = namesKeyOf(names);
  f.requestInputs = requestInputsText(overrides, names);
  f.settings = std::make_shared<const json::Value>(settingsTreeForKeys(rt_.currentConfig()));
  std::set<std::string> finalSet;
  if (auto finals = repo->ListFinalSelections(ctx, path); finals) {
    std::vector<api::ScreenshotFinalSelection> video;
    for (const auto& s : *finals) {
      if (!api::IsDiscMenuSelectionSource(s.Source)) video.push_back(s);
    }
    std::ranges::stable_sort(video, {}, &api::ScreenshotFinalSelection::Order);
    for (const auto& s : video) {
      f.finalChoice.push_back(s.ImagePath);
      finalSet.insert(s.ImagePath);
    }
  }
  std::set<std::string> menuSet;
  if (auto shots = repo->ListScreenshotsByPath(ctx, path); shots) {
    for (const auto& s : *shots) {
      if (strings::TrimSpace(s.Purpose) == api::kScreenshotPurposeMenu) {
        f.menuImages.push_back(s.ImagePath);
        menuSet.insert(s.ImagePath);
      } else if (strings::TrimSpace(s.Purpose) != api::kScreenshotPurposePreview) {
        ++f.captured;
      }
    }
    std::ranges::sort(f.menuImages);
  }
  auto pictureOf = [](const std::string& p) {
    std::string d = digest::PictureDigest(p);
    return d.empty() ? p : d;
  };
  for (const std::string& p : f.finalChoice) f.finalPictures.push_back(pictureOf(p));
  for (const std::string& p : f.menuImages) f.menuPictures.push_back(pictureOf(p));
  std::ranges::sort(f.menuPictures);
  std::vector<std::string> known;
  for (const std::string& t : f.trackers) {
    if (!isUnknownTracker(t)) known.push_back(t);
  }
  api::PreparedMetadata meta;
  meta.SourcePath = path;
  // Where each tracker's pictures go and the hosts it refuses, by the decision the upload makes.
  if (auto hosts = trackers::imageHostsOfTrackers(known, meta, rt_.currentConfig()); hosts) {
    f.imageHosts = std::move(*hosts);
  } else if (auto logger = rt_.currentLogger()) {
    logger->Debugf("gui: image hosts unknown for %s: %v", path, hosts.error());
  }
  if (auto links = repo->ListUploadedImagesByPath(ctx, path); links) {
    // A link is its picture's, found by the picture's bytes wherever the file lies, as the
    // descriptions and the upload take it.
    std::vector<std::string> pictures = f.finalChoice;
    pictures.insert(pictures.end(), f.menuImages.begin(), f.menuImages.end());
    // Said by the picture's bytes, not its file's name: a menu or frame captured again with the
    // same bytes keeps the links, and the steps made with them stand.
    for (const auto& l : trackers::linksOfPictures(*links, pictures)) {
      f.links.push_back(Sprintf("%s %s %s %s", l.ImageDigest, l.Host, l.UsageScope, l.ImgURL));
    }
    std::ranges::sort(f.links);
    // Linked: the chosen screenshots the upload would send none of, by the upload's own rule
    // (the host and scope each tracker takes its images from).
    if (auto sends = trackers::picturesAnUploadSends(known, meta, rt_.currentConfig(), *links, f.finalChoice); sends) {
      std::set<std::string> sent;
      for (const auto& s : *sends) sent.insert(s.path);
      for (const std::string& p : f.finalChoice) {
        if (sent.contains(p)) f.unlinked.push_back(p);
      }
      f.linkedShots = f.finalChoice.size() - f.unlinked.size();
      f.sendsNow = trackers::picturesSentCount(*sends);
    } else {
      if (auto logger = rt_.currentLogger()) logger->Debugf("gui: image sends unknown for %s: %v", path, sends.error());
      f.linkedShots = 0;
      f.sendsNow = f.finalChoice.size();
      f.unlinked = f.finalChoice;
    }
  }
  f.minUploads = rt_.currentConfig().ScreenshotHandling.MinSuccessfulUploads;
  if (auto edits = repo->ListDescriptionOverridesByPath(ctx, path); edits && !edits->empty()) {
    std::vector<std::string> lines;
    for (const auto& e : *edits) {
      lines.push_back(e.GroupKey + "|" + strings::Join(e.Trackers, ",") + "|" + digestOf(e.Description));
    }
    std::ranges::sort(lines);
    f.editsKey = digestOf(strings::Join(lines, "\n"));
    f.editedFor = editedTrackersOf(*edits, f.trackers);
  }
  if (auto reader = std::dynamic_pointer_cast<api::cachedMetadataPreviewReader>(rt_.currentCore())) {
    if (auto held = reader->CachedMetadataPreviewOf(ctx, path); held && *held) {
      f.previewHeld = true;
      f.heldIdsKey = idsKeyOf((*held)->ExternalIDOverrides);
      // The rules the preview held found blocking, for the trackers chosen now.
      std::set<std::string> blocked;
      for (const auto& [tracker, failures] : (*held)->Preview.TrackerRuleFailures) {
        std::string t = strings::ToUpper(strings::TrimSpace(tracker));
        if (api::HasBlockingRuleFailures(failures) && std::ranges::find(f.trackers, t) != f.trackers.end()) {
          blocked.insert(t);
        }
      }
      // A tracker chosen since the preview is turned away or not by rules the preview never ran
      // for it: they are run now on the same record, as the dry run will run them.
      if (auto since = reader->RuleFailuresOfTrackersChosenSince(ctx, path, f.trackers); since) {
        for (const auto& [tracker, failures] : *since) {
          if (api::HasBlockingRuleFailures(failures) && std::ranges::find(f.trackers, tracker) != f.trackers.end()) {
            blocked.insert(tracker);
          }
        }
      }
      f.blocked.assign(blocked.begin(), blocked.end());
    }
  }
  if (auto rows = repo->ListStepResults(ctx, path); rows) f.rows = std::move(*rows);
  if (auto uploads = repo->ListUploadHistoryByPath(ctx, path); uploads) {
    std::vector<api::UploadRecord> list = std::move(*uploads);
    std::ranges::stable_sort(
        list, [](const api::UploadRecord& a, const api::UploadRecord& b) { return b.CreatedAt < a.CreatedAt; });
    // A record that sent nothing never hides one that may have reached the site.
    for (const api::TrackerUploadStanding& u : api::TrackerUploadStandings(list))
      f.uploads.push_back({u.Tracker, u.Standing.Status, u.Standing.RequestSent, u.Standing.Reason, u.TookBefore});
  }
  f.sameContent = sameContentUploadsOf(ctx, *repo, path, f.trackers);
  std::lock_guard lock(mu_);
  if (auto it = running_.find(path); it != running_.end()) {
    for (const auto& [step, n] : it->second) {
      if (n > 0) f.running.insert(step);
    }
  }
  if (auto it = failures_.find(path); it != failures_.end()) f.failures = it->second;
  std::set<std::string> uploading;
  std::map<std::string, std::set<std::string>> elsewhere;
  for (const auto& [id, job] : jobs_) {
    if (terminalStatus(job.status)) continue;
    if (job.path != path) {
      if (job.kind == "upload") {
        for (const std::string& t : job.trackers) elsewhere[job.path].insert(strings::ToUpper(t));
      }
      continue;
    }
    if (job.kind == "upload")
      uploading.insert(job.trackers.begin(), job.trackers.end());
    else if (job.kind == "dupe")
      f.running.insert(std::string(kStepDupes));
    else if (job.kind == "menu")
      f.running.insert(std::string(kStepMenus));
  }
  for (const std::string& t : uploading) f.uploadRunning.push_back(strings::ToUpper(t));
  for (const auto& [other, trackers] : elsewhere) f.uploadsElsewhere[other].assign(trackers.begin(), trackers.end());
  return f;
}

Result<ReleaseStepsAnswer> ReleaseStepsController::GetReleaseSteps(const std::string& path,
                                                                   const api::ExternalIDOverrides& overrides,
                                                                   const api::ReleaseNameOverrides& nameOverrides,
                                                                   const std::vector<std::string>& trackers) {
  std::string sourcePath(strings::TrimSpace(path));
  if (sourcePath.empty()) return Unexpected(errors::New("path is required"));
  // The revision is read first: an answer never claims a revision newer than what it read.
  int64_t revision = revision_.load();
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kStepsReadTimeout);
  Result<ReleaseStepFacts> facts = gatherFacts(ctx, sourcePath, overrides, trackers, nameOverrides);
  cancel();
  if (!facts) return Unexpected(wrapGUIError(facts.error()));
  follower_.shown(sourcePath, facts->sourceKey);
  ReleaseStepsAnswer out = computeReleaseSteps(*facts);
  out.Revision = revision;
  out.Used = usedInputsOf(*facts);
  return out;
}

void ReleaseStepsController::announce(const std::string& path) {
  int64_t rev = ++revision_;
  // Before the window's start hook no event goes out; the page reads the states once it is up.
  if (!rt_.started()) return;
  rt_.emit(rt_.runtimeContext(), kReleaseStepsEvent, json::Value{{"SourcePath", path}, {"Revision", rev}});
}

void ReleaseStepsController::announceAll() { announce(""); }

void ReleaseStepsController::recordResult(const Context& ctx, const std::string& step, const ReleaseStepFacts& before,
                                          const std::vector<std::string>& trackers, const std::string& note,
                                          const std::string& detail) {
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  if (!repo) return;
  // The key is made for the trackers this run covers, not for those of the row it replaces.
  ReleaseStepFacts made = before;
  made.trackers = trackerSetOf(trackers);
  made.rows.erase(step);
  db::StepResultRow row;
  row.SourcePath = before.path;
  row.Step = step;
  row.InputKey = keyText(expectedStepKey(step, made));
  row.Trackers = made.trackers;
  row.ResultKey = resultKeyOf(row);
  row.Inputs = before.requestInputs;
  row.Note = note;
  row.Detail = detail;
  row.MadeAt = Time::Now().UTC();
  if (auto st = repo->SaveStepResult(ctx, row); !st) {
    if (auto logger = rt_.currentLogger())
      logger->Warnf("gui: store step result %s failed: %v", step, st.error().Message());
  }
}

std::shared_ptr<void> ReleaseStepsController::callStarting(const std::string& method, const json::Value& args) {
  std::optional<callShape> shape = shapeOf(method, args);
  if (!shape) return nullptr;
  auto mark = std::make_shared<CallMark>();
  mark->method = method;
  mark->shape = *shape;
  if (!shape->allReleases) {
    mark->path = std::string(strings::TrimSpace(argAt<std::string>(args, 0)));
    if (mark->path.empty()) return nullptr;
  }
  mark->ids = argAt<api::ExternalIDOverrides>(args, shape->idsAt);
  // Every call with ids takes the release-name overrides next to them.
  if (shape->idsAt >= 0) mark->names = argAt<api::ReleaseNameOverrides>(args, shape->idsAt + 1);
  mark->trackers = argAt<std::vector<std::string>>(args, shape->trackersAt);
  if (shape->step == kStepPlaylists) {
    mark->bdmv = playlistBDMVOf(mark->path);
  }
  if (shape->step == kStepPlaylists && strings::ToUpper(fs::path(mark->path).filename().string()) == "BDMV" &&
      fs::path(mark->path).has_parent_path()) {
    // The choice is stored under the BDMV folder; the release is the folder that holds it.
    mark->path = fs::path(mark->path).parent_path().string();
  }
  if (shape->step == kStepPlaylists) {
    mark->playlists = argAt<std::vector<std::string>>(args, 1);
    mark->allPlaylists = argAt<bool>(args, 2);
    size_t n = mark->playlists.size();
    mark->note = mark->allPlaylists ? "Every playlist" : Sprintf("%d chosen", static_cast<int64_t>(n));
  }
  if (method == "StartTrackerUpload") {
    // What the upload starts from: its end finds what it made against it.
    mark->ids = argAt<api::ExternalIDOverrides>(args, 1);
    mark->names = argAt<api::ReleaseNameOverrides>(args, 2);
    mark->trackers = argAt<std::vector<std::string>>(args, 3);
    auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kStepsReadTimeout);
    if (auto f = gatherFacts(ctx, mark->path, mark->ids, mark->trackers, mark->names); f) mark->before = std::move(*f);
    cancel();
  }
  if (!shape->step.empty()) {
    {
      std::lock_guard lock(mu_);
      ++running_[mark->path][shape->step];
    }
    if (shape->records && shape->step != kStepMetadata) {
      auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kStepsReadTimeout);
      if (auto f = gatherFacts(ctx, mark->path, mark->ids, mark->trackers, mark->names); f)
        mark->before = std::move(*f);
      cancel();
    }
    announce(mark->path);
  }
  return mark;
}

void ReleaseStepsController::callEnded(const std::shared_ptr<void>& opaque, const Status& st,
                                       const json::Value& result) {
  auto mark = std::static_pointer_cast<CallMark>(opaque);
  if (!mark) return;
  const callShape& shape = mark->shape;
  if (shape.allReleases) {
    if (st) announceAll();
    return;
  }
  if (shape.step.empty()) {
    if (mark->method == "StartTrackerUpload" && st && result.is_string() && mark->before) {
      std::lock_guard lock(mu_);
      jobStarts_[result.get<std::string>()] =
          jobStart{std::string(kStepUpload), *mark->before, mark->trackers, mark->ids, mark->names};
    }
    announce(mark->path);
    return;
  }
  auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kStepsReadTimeout);
  const std::string& step = shape.step;
  std::optional<std::pair<std::string, std::string>> failure;
  if (shape.failures) {
    // A listing that reads no playlist fails the step with the names of those skipped.
    std::string words;
    if (!st) {
      words = shownWords(st.error());
    } else if (const json::Value* listed = json::FindExact(result, "Playlists");
               listed == nullptr || !listed->is_array() || listed->empty()) {
      std::vector<std::string> skipped = stringsAt(result, "Skipped");
      words = "No playlist of this disc could be read";
      if (!skipped.empty()) words += ": " + strings::Join(skipped, "; ");
    }
    if (!words.empty()) {
      if (auto now = gatherFacts(ctx, mark->path, mark->ids, mark->trackers, mark->names); now) {
        failure = std::make_pair(failureKey(step, *now), words);
      }
    }
  } else if (!st && (shape.records || step == kStepScreenshots) &&
             !errors::Is(st.error(), errPlaylistChoiceRefused())) {
    // The failure stands while the inputs it ran on do. A capture keeps no result of its own, but
    // its failure is the Screenshots step's. A playlist choice refused before it was stored is no
    // failure of the step: it stands on the choice stored before.
    ReleaseStepFacts f = mark->before ? *mark->before : ReleaseStepFacts{};
    if (!mark->before) {
      if (auto now = gatherFacts(ctx, mark->path, mark->ids, mark->trackers, mark->names); now) f = std::move(*now);
    }
    failure = std::make_pair(failureKey(step, f), shownWords(st.error()));
  } else if (std::string none = st && shape.records && step == kStepImages && mark->before
                                    ? imageUploadFailureWords(result)
                                    : std::string();
             !none.empty()) {
    // Not one screenshot went up: the hosts' answers are the step's failure, as a failed call's are.
    failure = std::make_pair(failureKey(step, *mark->before), std::move(none));
  } else if (st && shape.records) {
    if (step == kStepMetadata) {
      // Taken after the preview: a preview with other ids drops what went with the old title.
      if (auto f = gatherFacts(ctx, mark->path, mark->ids, mark->trackers, mark->names); f) {
        recordResult(ctx, step, *f, mark->trackers, previewNote(result), "");
      }
    } else if (step == kStepDupes && mark->before) {
      if (result.is_string()) {
        // A job: its end records the check.
        std::lock_guard lock(mu_);
        jobStarts_[result.get<std::string>()] = jobStart{step, *mark->before, mark->trackers, mark->ids, mark->names};
      } else {
        std::string note;
        json::Value detail = dupeOutcomeOf(dupeResultsOf(result), &note);
        recordResult(ctx, step, *mark->before, mark->trackers, note, json::Marshal(detail));
      }
    } else if (step == kStepMenus && result.is_string() && mark->before) {
      std::lock_guard lock(mu_);
      jobStarts_[result.get<std::string>()] = jobStart{step, *mark->before, mark->trackers, mark->ids, mark->names};
    } else if (mark->method == "SaveDescriptionOverride" && mark->before) {
      // An edit saved is part of the descriptions built: their key takes the edits as they are
      // now and keeps every other part as it was made, so what else moved still shows.
      auto it = mark->before->rows.find(step);
      auto now = gatherFacts(ctx, mark->path, mark->ids, mark->trackers, mark->names);
      std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
      if (it != mark->before->rows.end() && now && repo) {
        db::StepResultRow row = it->second;
        KeyParts parts = keyPartsOf(row.InputKey);
        parts["ed"] = now->editsKey;
        row.InputKey = keyText(parts);
        row.ResultKey = resultKeyOf(row);
        if (auto saved = repo->SaveStepResult(ctx, row); !saved) {
          if (auto logger = rt_.currentLogger())
            logger->Warnf("gui: store step result %s failed: %v", step, saved.error().Message());
        }
      }
    } else if (mark->before) {
      std::string note;
      std::vector<std::string> trackers = mark->trackers;
      if (step == kStepPlaylists) {
        note = mark->note;
      } else if (step == kStepDescription || step == kStepDryRun) {
        note = Sprintf("%s for %s", step == kStepDescription ? "Built" : "Dry run",
                       strings::Join(trackerSetOf(trackers), ", "));
      }
      ReleaseStepFacts f = *mark->before;
      std::map<std::string, std::string> imageOfURL;
      if (step == kStepDescription || step == kStepDryRun) {
        if (auto now = gatherFacts(ctx, mark->path, mark->ids, mark->trackers, mark->names); now) {
          if (auto repo = rt_.repository(); repo && step == kStepDryRun) imageOfURL = finalChoiceImageOfURL(ctx, *repo, *now);
          // The builder may drop edits of other ids: the key takes the edits as they are after it.
          if (step == kStepDescription) f.editsKey = now->editsKey;
          // A build uploads the chosen screenshots it has no links for. It is built on the links
          // it made, and those links are the Images step's result, made from the choice of now.
          if (now->links != f.links) {
            f.links = now->links;
            if (!now->links.empty()) recordResult(ctx, std::string(kStepImages), *now, trackers, "", "");
          }
        }
      }
      if (step == kStepPlaylists) {
        // The choice as stored by the call, on the source as it is after it.
        if (auto now = gatherFacts(ctx, mark->path, mark->ids, mark->trackers, mark->names); now) {
          f.sourceKey = now->sourceKey;
          f.playlistKey = now->playlistKey;
        }
      }
      recordResult(ctx, step, f, trackers, note,
                   outcomesDetail(step, trackers, mark->bdmv, mark->playlists, mark->allPlaylists, result, imageOfURL));
    }
  }
  cancel();
  {
    std::lock_guard lock(mu_);
    if (auto it = running_.find(mark->path); it != running_.end()) {
      if (--it->second[step] <= 0) it->second.erase(step);
      if (it->second.empty()) running_.erase(it);
    }
    if (failure)
      failures_[mark->path][step] = *failure;
    else if (st) {
      if (auto it = failures_.find(mark->path); it != failures_.end()) it->second.erase(step);
    }
  }
  announce(mark->path);
}

void ReleaseStepsController::recordUploadMade(const Context& ctx, const jobStart& start, const json::Value& payload) {
  const std::string& path = start.facts.path;
  auto now = gatherFacts(ctx, path, start.ids, start.trackers, start.names);
  if (!now) return;
  // Links it made for the final choice are the Images step's result, made from the choice of now,
  // as a dry run's or a description build's are.
  if (now->links != start.facts.links && !now->links.empty()) {
    recordResult(ctx, std::string(kStepImages), *now, start.trackers, "", "");
  }
  // The sites that took the upload took the descriptions it built for them: kept as they went out.
  std::vector<std::string> took;
  std::map<std::string, std::pair<std::string, bool>> sent;
  if (const json::Value* rows = fieldAnyCase(payload, "trackers"); rows != nullptr && rows->is_array()) {
    for (const auto& r : *rows) {
      if (!api::UploadStatusSiteTook(anyCaseText(r, "status"))) continue;
      took.push_back(anyCaseText(r, "tracker"));
      const json::Value* edited = fieldAnyCase(r, "descriptionEdited");
      if (std::string text(strings::TrimSpace(anyCaseText(r, "description"))); !text.empty())
        sent[strings::ToUpper(strings::TrimSpace(took.back()))] = {text, edited != nullptr && edited->is_boolean() && edited->get<bool>()};
    }
  }
  took = trackerSetOf(took);
  if (took.empty()) return;
  auto after = gatherFacts(ctx, path, start.ids, took, start.names);
  if (!after) return;
  // A description result that stands for them stays as it is (it may cover more trackers).
  ReleaseStepsAnswer steps = computeReleaseSteps(*after);
  auto desc = std::ranges::find_if(steps.Steps, [](const ReleaseStepState& s) { return s.Step == kStepDescription; });
  if (desc != steps.Steps.end() && desc->State == "done") {
    keepSentOnStanding(ctx, *after, sent);
    return;
  }
  if (desc == steps.Steps.end() || desc->State == "blocked" || desc->State == "running") return;
  StepOutcomes outcomes;
  for (const std::string& t : took) {
    TrackerOutcome o{t, true, "", "", false, -1, ""};
    if (auto it = sent.find(t); it != sent.end()) {
      o.Sent = it->second.first;
      o.Edited = it->second.second;
    }
    outcomes.push_back(std::move(o));
  }
  recordResult(ctx, std::string(kStepDescription), *after, took,
               Sprintf("Built for %s by the upload", strings::Join(took, ", ")), outcomesText(outcomes));
}

void ReleaseStepsController::keepSentOnStanding(const Context& ctx, const ReleaseStepFacts& facts,
                                                const std::map<std::string, std::pair<std::string, bool>>& sent) {
  // Its words and key stay (the steps after it stand on them); what went out is kept beside each
  // tracker's outcome, so the step shows it when the build it was made from is no longer at hand
  // (a restart).
  std::shared_ptr<db::SQLiteRepository> repo = rt_.repository();
  auto it = facts.rows.find(std::string(kStepDescription));
  if (sent.empty() || !repo || it == facts.rows.end()) return;
  db::StepResultRow row = it->second;
  StepOutcomes outcomes = outcomesOf(row.Detail);
  for (const auto& [tracker, text] : sent) {
    auto o = std::ranges::find_if(outcomes, [&](const TrackerOutcome& x) { return strings::EqualFold(x.Tracker, tracker); });
    if (o == outcomes.end()) o = outcomes.insert(outcomes.end(), TrackerOutcome{tracker, true, "", "", false, -1, ""});
    o->Sent = text.first;
    o->Edited = text.second;
  }
  row.Detail = outcomesText(outcomes);
  if (auto saved = repo->SaveStepResult(ctx, row); !saved) {
    if (auto logger = rt_.currentLogger())
      logger->Warnf("gui: store step result %s failed: %v", row.Step, saved.error().Message());
  }
}

void ReleaseStepsController::eventSent(std::string_view name, const json::Value& payload) {
  if (name == kReleaseStepsEvent) return;
  if (name == kSettingsAppliedEvent) {
    announceAll();
    return;
  }
  // The client reader wrote what the clients hold now over a release's stored uploads.
  if (name == kUploadRecordsEvent) {
    announce(std::string(strings::TrimSpace(anyCaseText(payload, "sourcePath"))));
    return;
  }
  std::string kind;
  std::string_view id;
  if (name.starts_with(kDupeJobPrefix)) {
    kind = "dupe";
    id = name.substr(kDupeJobPrefix.size());
  } else if (name.starts_with(kUploadJobPrefix)) {
    kind = "upload";
    id = name.substr(kUploadJobPrefix.size());
  } else if (name.starts_with(kMenuJobPrefix)) {
    kind = "menu";
    id = name.substr(kMenuJobPrefix.size());
  } else {
    return;
  }
  // Each job's snapshot names its fields in its own letter case.
  std::string path(strings::TrimSpace(anyCaseText(payload, "sourcePath")));
  std::string status(strings::TrimSpace(anyCaseText(payload, "status")));
  if (path.empty()) return;
  std::optional<jobStart> ended;
  {
    std::lock_guard lock(mu_);
    jobSeen& seen = jobs_[std::string(id)];
    if (seen.status == status && seen.path == path) return;
    seen = jobSeen{path, kind, status,
                   kind == "upload" ? trackerSetOf(stringsAt(payload, "trackers")) : std::vector<std::string>{}};
    if (terminalStatus(status)) {
      if (auto it = jobStarts_.find(std::string(id)); it != jobStarts_.end()) {
        ended = std::move(it->second);
        jobStarts_.erase(it);
      }
      // Ended jobs are forgotten: their records hold what they did.
      jobs_.erase(std::string(id));
    }
  }
  if (ended) {
    auto [ctx, cancel] = WithTimeout(rt_.runtimeContext(), kStepsReadTimeout);
    if (ended->step == kStepDupes) {
      std::string note;
      json::Value detail = dupeOutcomeOf(dupeResultsOf(payload), &note);
      if (status == "completed") {
        recordResult(ctx, ended->step, ended->facts, ended->trackers, note, json::Marshal(detail));
      } else {
        std::string words = anyCaseText(payload, "error");
        std::lock_guard lock(mu_);
        failures_[path][ended->step] = {failureKey(ended->step, ended->facts), words.empty() ? note : shownText(words)};
      }
    } else if (ended->step == kStepMenus && status == "completed") {
      recordResult(ctx, ended->step, ended->facts, ended->trackers, "", "");
    } else if (ended->step == kStepUpload) {
      recordUploadMade(ctx, *ended, payload);
    }
    cancel();
  }
  announce(path);
}

}  // namespace pomex::guiapp::internal
