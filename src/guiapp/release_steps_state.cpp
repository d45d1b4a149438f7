// Working out each step's state from the facts of a release: pure, so that a table of input
// changes and a random walk can drive it.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/upload_standings.h"
#include "base/format.h"
#include "base/strings.h"
#include "digest/sha256.h"
#include "guiapp/release_steps_internal.h"
#include "guiapp/shown_text.h"
#include "guiapp/step_reads.h"

namespace pomex::guiapp::internal {

namespace {

// A short digest: a key part only has to change when what it stands for changes.
std::string digestOf(std::string_view text) { return digest::SHA256Hex(text).substr(0, 20); }

std::string listDigest(const std::vector<std::string>& items) {
  return items.empty() ? "" : digestOf(strings::Join(items, "\n"));
}

// The parts of a key in the order a change is named: the step's own inputs first, then what it
// is built on.
constexpr std::string_view kPartOrder[] = {"src", "pl", "ids", "nm", "set", "md", "ss", "mn", "img", "ed", "desc"};

std::string changedName(std::string_view part) {
  if (part == "src") return "source";
  if (part == "pl") return "playlist";
  if (part == "ids") return "ids";
  if (part == "nm") return "names";
  if (part == "set") return "settings";
  if (part == "md") return std::string(kStepMetadata);
  if (part == "ss") return std::string(kStepScreenshots);
  if (part == "mn") return std::string(kStepMenus);
  if (part == "img") return std::string(kStepImages);
  return std::string(kStepDescription);
}

// The first part whose value differs, in the order above; "" when the keys are the same.
std::string firstChange(const KeyParts& was, const KeyParts& now) {
  for (std::string_view p : kPartOrder) {
    auto a = was.find(std::string(p));
    auto b = now.find(std::string(p));
    std::string av = a == was.end() ? "" : a->second;
    std::string bv = b == now.end() ? "" : b->second;
    if (av != bv) return std::string(p);
  }
  // A part of another name (a key of an older program) counts as a change of the settings.
  return was == now ? "" : "set";
}

// A key's part for the result of an earlier step.
std::string resultPartName(std::string_view step) {
  if (step == kStepMetadata) return "md";
  if (step == kStepScreenshots) return "ss";
  if (step == kStepMenus) return "mn";
  if (step == kStepImages) return "img";
  return "desc";
}

// The trackers a step's settings are read for: those its standing result covers, or those chosen
// now when none stands (a key made to be stored).
const std::vector<std::string>& coveredBy(std::string_view step, const ReleaseStepFacts& f) {
  auto it = f.rows.find(std::string(step));
  return it == f.rows.end() ? f.trackers : it->second.Trackers;
}

// The counts and trackers a step's note is made from.
StepNoteFacts noteFactsOf(std::string_view step, const std::string& changed, const ReleaseStepFacts& f,
                          const db::StepResultRow* row) {
  StepNoteFacts n;
  n.chosen = f.trackers;
  if (row) n.ranFor = row->Trackers;
  n.captured = f.captured;
  n.finalChoice = f.finalChoice.size();
  n.menuImages = f.menuImages.size();
  n.links = f.links.size();
  if (row && step == kStepDryRun && (changed == kStepScreenshots || changed == kStepImages)) {
    n.dryRunShown = dryRunImageChanges(outcomesOf(row->Detail), f.trackers, static_cast<int64_t>(f.finalChoice.size()));
  }
  return n;
}

std::string whyStale(std::string_view step, const std::string& changed, const ReleaseStepFacts& f,
                     const db::StepResultRow* row) {
  return staleStepWords(step, changed, noteFactsOf(step, changed, f, row));
}

bool covers(const std::vector<std::string>& had, const std::vector<std::string>& now) {
  return std::ranges::all_of(now, [&](const std::string& t) { return std::ranges::find(had, t) != had.end(); });
}

// The result a step stands on is there now.
bool resultPresent(std::string_view step, const ReleaseStepFacts& f) {
  if (step == kStepPlaylists) return !f.playlistKey.empty();
  if (step == kStepMetadata) return f.previewHeld;
  if (step == kStepScreenshots) return !f.finalChoice.empty();
  if (step == kStepMenus) return !f.menuImages.empty();
  if (step == kStepImages) return !f.links.empty();
  return f.rows.contains(std::string(step));
}

std::string doneNote(std::string_view step, const ReleaseStepFacts& f, const db::StepResultRow& row) {
  if (std::string counted = doneStepWords(step, noteFactsOf(step, "", f, &row)); !counted.empty()) return counted;
  // The choice is said as it is stored, whatever the row's words were made from.
  if (step == kStepPlaylists && !f.playlistNote.empty()) return f.playlistNote;
  return row.Note;
}

// A dry run's words for the trackers chosen now, from what it found per tracker; a ban that
// stops the upload to every tracker fails the step.
std::string dryRunNote(const ReleaseStepFacts& f, const StepOutcomes& outcomes, bool* failed) {
  *failed = false;
  // The refusals are said beside, each with its mend.
  std::vector<std::string> ready, bans;
  for (const TrackerOutcome& o : outcomes) {
    if (std::ranges::find(f.trackers, o.Tracker) == f.trackers.end()) continue;
    if (o.Banned)
      bans.push_back(o.Tracker);
    else if (o.Usable)
      ready.push_back(o.Tracker);
  }
  *failed = !bans.empty();
  return dryRunWords(ready, bans);
}

// What the step's result is worth to each tracker, by the rule of the step that uses it; nullopt
// for a step that keeps no outcome.
std::optional<StepOutcomes> outcomesFor(std::string_view step, const ReleaseStepFacts& f,
                                        const db::StepResultRow& row) {
  if (step == kStepImages) {
    return imagesOutcomes(f.trackers, static_cast<int64_t>(f.finalChoice.size()),
                          static_cast<int64_t>(f.linkedShots), f.minUploads, f.unlinked);
  }
  if (step == kStepDupes) {
    auto parsed = json::Parse(row.Detail);
    return dupeOutcomes(parsed ? *parsed : json::Value::object(), f.trackers);
  }
  if (step == kStepPlaylists || step == kStepDescription || step == kStepDryRun) {
    // Rows of an older program keep no outcome: what they say stands.
    if (strings::TrimSpace(row.Detail).empty()) return std::nullopt;
    return outcomesOf(row.Detail);
  }
  return std::nullopt;
}

std::string idleNote(std::string_view step, const ReleaseStepFacts& f) {
  return idleStepWords(step, noteFactsOf(step, "", f, nullptr));
}

bool standing(const std::string& state) { return state == "done" || state == "blocked"; }

// The earlier step whose result this one was built on and which does not stand now; "" when all
// do. The descriptions and the dry run work on the preview and need it; links need a choice of
// screenshots or menus. Links that are to be made again make the descriptions so too.
std::string upstreamNotStanding(std::string_view step, const std::map<std::string, std::string>& stateOf) {
  auto state = [&](std::string_view s) -> std::optional<std::string> {
    auto it = stateOf.find(std::string(s));
    if (it == stateOf.end()) return std::nullopt;
    return it->second;
  };
  auto needed = [&](std::string_view s) { return state(s) && !standing(*state(s)); };
  if (step == kStepImages) {
    auto shots = state(kStepScreenshots), menus = state(kStepMenus);
    if (shots && *shots == "stale") return std::string(kStepScreenshots);
    if (menus && *menus == "stale") return std::string(kStepMenus);
    if (!(shots && standing(*shots)) && !(menus && standing(*menus))) return std::string(kStepScreenshots);
    return "";
  }
  if (step == kStepDescription) {
    if (needed(kStepMetadata)) return std::string(kStepMetadata);
    if (state(kStepImages) == std::optional<std::string>("stale")) return std::string(kStepImages);
    return "";
  }
  if (step == kStepDryRun) {
    // The dry run builds the descriptions it sends itself, from what its own key reads (the
    // description's settings, edits and links among them): descriptions to be built again for the
    // Description step leave a dry run made since standing, or it could never read done.
    if (needed(kStepMetadata)) return std::string(kStepMetadata);
  }
  return "";
}

ReleaseStepState uploadState(const ReleaseStepFacts& f) {
  ReleaseStepState s;
  s.Step = std::string(kStepUpload);
  std::vector<std::string> running;
  for (const std::string& t : f.uploadRunning) {
    if (std::ranges::find(f.trackers, t) != f.trackers.end()) running.push_back(t);
  }
  if (!running.empty()) {
    s.State = "running";
    s.Note = uploadStepWords(UploadNoteKind::kRunning, running);
    s.Covers = running;
    return s;
  }
  std::vector<std::string> done, warned, failed, unended, none;
  std::string reason, warning;
  for (const std::string& t : f.trackers) {
    auto it = std::ranges::find_if(f.uploads, [&](const StoredUploadFact& u) { return u.tracker == t; });
    if (it == f.uploads.end()) {
      none.push_back(t);
      continue;
    }
    std::string st = strings::ToLower(strings::TrimSpace(it->status));
    if (st == api::kUploadStatusUploadedWithWarnings) {
      warned.push_back(t);
      if (warning.empty()) warning = it->reason;
    } else if (api::UploadStatusSiteTook(st))
      done.push_back(t);
    else if (st == "pending" || it->requestSent)
      unended.push_back(t);
    else if (st == "canceled" || st == "not-sent" || st == "left-out")
      none.push_back(t);
    else {
      failed.push_back(t);
      if (reason.empty()) reason = it->reason;
    }
  }
  s.Covers = done;
  s.Covers.insert(s.Covers.end(), warned.begin(), warned.end());
  if (!unended.empty()) {
    s.State = "failed";
    s.Note = uploadStepWords(UploadNoteKind::kUnanswered, unended);
  } else if (!failed.empty()) {
    s.State = "failed";
    s.Note = uploadStepWords(UploadNoteKind::kFailed, failed, {}, reason);
  } else if (done.empty() && warned.empty()) {
    s.State = "idle";
  } else if (!none.empty()) {
    s.State = "idle";
    s.Note = uploadStepWords(UploadNoteKind::kPartly, s.Covers, none);
  } else if (!warned.empty()) {
    s.State = "warned";
    s.Note = uploadStepWords(UploadNoteKind::kWarned, s.Covers, {}, warning);
  } else {
    s.State = "done";
    s.Note = uploadStepWords(UploadNoteKind::kDone, s.Covers);
  }
  return s;
}

}  // namespace

std::string keyText(const KeyParts& parts) {
  std::vector<std::string> out;
  for (const auto& [k, v] : parts) out.push_back(k + "=" + v);
  return strings::Join(out, ";");
}

KeyParts keyPartsOf(std::string_view text) {
  KeyParts out;
  for (const std::string& piece : strings::Split(text, ";")) {
    if (piece.empty()) continue;
    size_t eq = piece.find('=');
    if (eq == std::string::npos)
      out[piece] = "";
    else
      out[piece.substr(0, eq)] = piece.substr(eq + 1);
  }
  return out;
}

json::Value ReleaseStepState::ToJSON() const {
  json::Value v = json::Value::object();
  v["Step"] = Step;
  v["State"] = State;
  v["Note"] = Note;
  v["Changed"] = Changed;
  v["Covers"] = json::ListToJSON(Covers);
  v["MadeAt"] = MadeAt;
  v["Outcomes"] = outcomesJSON(Outcomes);
  return v;
}

json::Value ReleaseStepsAnswer::ToJSON() const {
  json::Value v = json::Value::object();
  v["SourcePath"] = SourcePath;
  v["Disc"] = Disc;
  v["Revision"] = Revision;
  json::Value steps = json::Value::array();
  for (const auto& s : Steps) steps.push_back(s.ToJSON());
  v["Steps"] = std::move(steps);
  v["Blocked"] = json::ListToJSON(Blocked);
  v["Dupes"] = Dupes;
  v["UploadRunning"] = json::ListToJSON(UploadRunning);
  v["SourceCut"] = SourceCut;
  json::Value elsewhere = json::Value::array();
  for (const auto& [other, trackers] : UploadsElsewhere) {
    elsewhere.push_back(json::Value{{"SourcePath", other}, {"Trackers", json::ListToJSON(trackers)}});
  }
  v["UploadsElsewhere"] = std::move(elsewhere);
  v["UnknownTrackers"] = json::ListToJSON(UnknownTrackers);
  v["UsedIDs"] = Used.IDs.is_null() ? json::Value() : Used.IDs;
  v["UsedNameOverrides"] = Used.NameOverrides.is_null() ? json::Value() : Used.NameOverrides;
  v["UsedTrackers"] = json::ListToJSON(Used.Trackers);
  v["Sends"] = json::Value{{"Screenshots", SendsScreenshots}, {"Linked", SendsLinked}, {"Made", SendsMade}, {"Menus", SendsMenus}};
  json::Value same = json::Value::array();
  for (const core::ContentUpload& u : SameContent) {
    const bool took = u.Took;
    same.push_back(json::Value{{"Tracker", u.Tracker},
                               {"SourcePath", u.Record.SourcePath},
                               {"UploadedAt", u.Record.CreatedAt.MarshalText()},
                               {"Took", took},
                               {"Words", secondCopyWords(u.Tracker, u.Record.SourcePath, u.Record.CreatedAt, took)}});
  }
  v["SameContentUploads"] = std::move(same);
  json::Value hosts = json::Value::array();
  for (const trackers::trackerImageHost& h : ImageHosts) {
    hosts.push_back(json::Value{{"Tracker", h.tracker},
                                {"Host", h.host},
                                {"Scope", h.scope},
                                {"Refused", json::ListToJSON(h.refused)},
                                {"Words", trackerImageHostWords(h.tracker, h.host, h.scope)}});
  }
  v["ImageHosts"] = std::move(hosts);
  json::Value texts = json::Value::array();
  std::vector<std::string> built;
  for (const std::string& t : Trackers) {
    const bool edited = std::ranges::find(EditedFor, t) != EditedFor.end();
    if (!edited) built.push_back(t);
    texts.push_back(json::Value{{"Tracker", t}, {"Edited", edited}});
  }
  v["DescriptionTexts"] = std::move(texts);
  v["DescriptionWords"] = descriptionTextsWords(EditedFor, built);
  return v;
}

std::vector<std::string> stepsShownFor(std::string_view disc) {
  std::string d = strings::ToUpper(strings::TrimSpace(disc));
  std::vector<std::string> out;
  for (std::string_view s : {kStepPlaylists, kStepMetadata, kStepScreenshots, kStepMenus, kStepImages, kStepDescription,
                             kStepDupes, kStepDryRun, kStepUpload}) {
    if (s == kStepPlaylists && d != "BDMV") continue;
    if (s == kStepMenus && d != "DVD") continue;
    out.emplace_back(s);
  }
  return out;
}

std::string idsKeyOf(const api::ExternalIDOverrides& ids) {
  std::vector<std::string> parts;
  auto add = [&](std::string_view name, const std::optional<int64_t>& v) {
    if (v && *v != 0) parts.push_back(Sprintf("%s:%d", name, *v));
  };
  add("imdb", ids.IMDBID);
  add("mal", ids.MALID);
  add("tmdb", ids.TMDBID);
  add("tvdb", ids.TVDBID);
  add("tvmaze", ids.TVmazeID);
  return strings::Join(parts, ",");
}

std::string namesKeyOf(const api::ReleaseNameOverrides& names) {
  json::Value set = json::Value::object();
  const json::Value all = names.ToJSON();
  for (const auto& [field, value] : all.items()) {
    if (!value.is_null()) set[field] = value;
  }
  return set.empty() ? "" : digestOf(json::Marshal(set));
}

std::vector<std::string> trackerSetOf(const std::vector<std::string>& trackers) {
  std::set<std::string> set;
  for (const std::string& t : trackers) {
    std::string id = strings::ToUpper(strings::TrimSpace(t));
    if (!id.empty()) set.insert(id);
  }
  return {set.begin(), set.end()};
}

namespace {

// A step's key with its settings read for the trackers given.
KeyParts keyFor(std::string_view step, const ReleaseStepFacts& f, const std::vector<std::string>& covered) {
  KeyParts k;
  const StepReads* reads = stepReadsOf(step);
  if (reads == nullptr) return k;
  for (StepInput in : reads->inputs) {
    switch (in) {
      case StepInput::kSource:
        k["src"] = f.sourceKey;
        break;
      case StepInput::kPlaylist:
        k["pl"] = f.playlistKey;
        break;
      case StepInput::kIDs:
        k["ids"] = f.idsKey.empty() ? "" : digestOf(f.idsKey);
        break;
      case StepInput::kNames:
        k["nm"] = f.namesKey;
        break;
      case StepInput::kEdits:
        k["ed"] = f.editsKey;
        break;
    }
  }
  if (f.settings) {
    if (std::string set = stepSettingsDigest(step, *f.settings, covered); !set.empty()) k["set"] = set;
  }
  // Only the results of steps this kind of source has (menus for a DVD).
  const std::vector<std::string> shown = stepsShownFor(f.disc);
  for (std::string_view on : reads->results) {
    if (std::ranges::find(shown, on) == shown.end()) continue;
    // A preview is kept in memory only: what it was made from, for the trackers this step
    // covers, stands for it.
    k[resultPartName(on)] =
        on == kStepMetadata ? digestOf(keyText(keyFor(kStepMetadata, f, covered))) : stepResultKey(on, f);
  }
  return k;
}

}  // namespace

KeyParts expectedStepKey(std::string_view step, const ReleaseStepFacts& f) {
  return keyFor(step, f, coveredBy(step, f));
}

std::string failureKey(std::string_view step, const ReleaseStepFacts& f) {
  // The steps run for trackers fail for those trackers; the others whatever is chosen.
  const bool forTrackers = step == kStepDescription || step == kStepDupes || step == kStepDryRun;
  return keyText(expectedStepKey(step, f)) + (forTrackers ? "|" + strings::Join(f.trackers, ",") : "");
}

std::string stepResultKey(std::string_view step, const ReleaseStepFacts& f) {
  if (step == kStepScreenshots) {
    return listDigest(f.finalPictures.size() == f.finalChoice.size() ? f.finalPictures : f.finalChoice);
  }
  if (step == kStepMenus) return listDigest(f.menuPictures.size() == f.menuImages.size() ? f.menuPictures : f.menuImages);
  if (step == kStepImages) return listDigest(f.links);
  auto it = f.rows.find(std::string(step));
  if (it == f.rows.end()) return "";
  // A row of an older program kept none: its own is made the same way.
  return it->second.ResultKey.empty() ? resultKeyOf(it->second) : it->second.ResultKey;
}

std::string resultKeyOf(const db::StepResultRow& row) {
  return digestOf(row.InputKey + "|" + strings::Join(row.Trackers, ","));
}

ReleaseStepsAnswer computeReleaseSteps(const ReleaseStepFacts& f) {
  ReleaseStepsAnswer out;
  out.SourcePath = f.path;
  out.Disc = f.disc;
  out.Dupes = nullptr;
  out.UploadRunning = f.uploadRunning;
  out.SourceCut = f.sourceCut;
  out.UploadsElsewhere = f.uploadsElsewhere;
  out.UnknownTrackers = unknownTrackersOf(f.trackers);
  out.SendsScreenshots = static_cast<int64_t>(f.finalChoice.size());
  out.SendsLinked = static_cast<int64_t>(f.linkedShots);
  out.SendsMenus = static_cast<int64_t>(f.menuImages.size());
  out.SameContent = f.sameContent;
  out.Trackers = f.trackers;
  out.EditedFor = f.editedFor;
  out.SendsMade = static_cast<int64_t>(f.sendsNow);
  out.ImageHosts = f.imageHosts;
  std::map<std::string, std::string> stateOf;
  for (const std::string& step : stepsShownFor(f.disc)) {
    if (step == kStepUpload) {
      out.Steps.push_back(uploadState(f));
      continue;
    }
    ReleaseStepState s;
    s.Step = step;
    const KeyParts now = expectedStepKey(step, f);
    auto rowIt = f.rows.find(step);
    const db::StepResultRow* row = rowIt == f.rows.end() ? nullptr : &rowIt->second;
    auto failure = f.failures.find(step);
    const bool failedNow = failure != f.failures.end() && failure->second.first == failureKey(step, f);
    if (row) {
      s.Covers = row->Trackers;
      if (!row->MadeAt.IsZero()) s.MadeAt = row->MadeAt.MarshalText();
    }
    std::string changed;
    if (row) {
      std::string part = firstChange(keyPartsOf(row->InputKey), now);
      if (!part.empty()) changed = changedName(part);
    }
    const bool forTrackers = step == kStepDescription || step == kStepDupes || step == kStepDryRun;
    // A tracker it never covered is said before what it was built on.
    if (changed.empty() && row && forTrackers && !covers(row->Trackers, f.trackers)) changed = "trackers";
    const bool present = resultPresent(step, f);
    // Frames and links made for other ids than the preview's went with that preview (another
    // tab's, say): they are gone because the ids changed, though these ids are theirs.
    if (row && !present && (step == kStepScreenshots || step == kStepImages)) {
      auto md = f.rows.find(std::string(kStepMetadata));
      if (md != f.rows.end() && keyPartsOf(md->second.InputKey)["ids"] != keyPartsOf(row->InputKey)["ids"] &&
          md->second.MadeAt > row->MadeAt) {
        changed = "ids";
      }
    }
    if (changed.empty() && row) changed = upstreamNotStanding(step, stateOf);
    if (f.running.contains(step)) {
      s.State = "running";
    } else if (failedNow) {
      s.State = "failed";
      s.Note = failure->second.second;
    } else if (!present) {
      // A preview made from the inputs of now that this run no longer holds.
      if (step == kStepMetadata && row && changed.empty()) {
        s.State = "stale";
        s.Changed = "restart";
      } else if (row && !changed.empty() && step != kStepScreenshots && step != kStepImages && step != kStepMenus) {
        s.State = "stale";
        s.Changed = changed;
      } else {
        s.State = "idle";
        s.Note = idleNote(step, f);
        // What was made went with an input that changed: say so beside what is left.
        if (row && !changed.empty() && (step == kStepScreenshots || step == kStepImages)) {
          std::string why = whyStale(step, changed, f, row);
          s.Note = s.Note.empty() ? why : s.Note + " · " + why;
          s.Changed = changed;
        }
      }
    } else if (!row) {
      s.State = "stale";
      s.Changed = "missing";
    } else if (!changed.empty()) {
      s.State = "stale";
      s.Changed = changed;
    } else {
      s.State = "done";
      s.Note = doneNote(step, f, *row);
      if (std::optional<StepOutcomes> outcomes = outcomesFor(step, f, *row)) {
        OutcomeVerdict verdict = verdictOf(*outcomes, f.trackers, step);
        s.Outcomes = verdict.Shown;
        bool banned = false;
        if (step == kStepDryRun) s.Note = dryRunNote(f, *outcomes, &banned);
        if (banned) {
          s.State = "failed";
        } else if (step == kStepDryRun && verdict.Shown.empty()) {
          // A dry run that covered no tracker shows nothing an upload would send.
          s.State = "failed";
          s.Note = dryRunCoveredNoneWords();
        } else if (verdict.State != "done") {
          s.State = verdict.State;
          s.Note = verdict.State == "failed" || s.Note.empty() ? verdict.Refusals : s.Note + " · " + verdict.Refusals;
        }
      }
    }
    if (s.State == "stale") s.Note = whyStale(step, s.Changed, f, row);
    if (step == kStepMetadata && s.State == "done" && !f.blocked.empty()) {
      // The preview stands; the trackers whose rules refuse the release are to be left out.
      s.State = "blocked";
      s.Note = rulesBlockWords(f.blocked, s.Note);
      s.Outcomes = metadataOutcomes(f.trackers, f.blocked);
    }
    // Frames to be captured again, while the preview the capture works on does not stand: the
    // note says why Capture cannot run yet.
    if (step == kStepScreenshots && (s.State == "stale" || s.State == "idle") &&
        !standing(stateOf[std::string(kStepMetadata)]) && !s.Note.empty()) {
      s.Note += " · " + captureNeedsPreviewWords();
    }
    // A Blu-ray's preview waits for a usable playlist choice: made before one is stored, or over
    // one refused, its name lacks what the playlists give it. A disc none of whose playlists reads
    // has none to wait for; a stored choice to be made again (the files changed) says so itself.
    if (step == kStepMetadata && (s.State == "done" || s.State == "blocked") &&
        stateOf.contains(std::string(kStepPlaylists))) {
      const std::string& pl = stateOf[std::string(kStepPlaylists)];
      const bool refused = (pl == "failed" || pl == "blocked") && !f.playlistKey.empty();
      if (pl == "idle" || refused) {
        s.State = "stale";
        s.Changed = std::string(kStepPlaylists);
        s.Note = whyStale(step, s.Changed, f, row);
        s.Outcomes.clear();
      }
    }
    if (step == kStepDupes && s.State == "done" && row && !row->Detail.empty()) {
      if (auto parsed = json::Parse(row->Detail); parsed) out.Dupes = *parsed;
    }
    stateOf[step] = s.State;
    out.Steps.push_back(std::move(s));
  }
  if (stateOf[std::string(kStepMetadata)] == "done" || stateOf[std::string(kStepMetadata)] == "blocked") {
    out.Blocked = f.blocked;
  }
  return out;
}

}  // namespace pomex::guiapp::internal
