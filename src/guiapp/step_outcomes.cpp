/*
 * Turns a step's raw JSON answer, or the choices behind it, into rows that say per tracker whether
 * the result can be used, then folds the rows into one state for the step. The builders ending in
 * Outcomes read JSON through helpers that ignore letter case, and where several refusals could
 * apply the first test that matches decides. Rows become text through outcomesText and come back
 * through outcomesOf; verdictOf then narrows them to the trackers chosen now. Builders leave
 * Images at -1, so noteDryRunSent has to run on fresh rows before dryRunImageChanges can report
 * anything. No state is held here between calls.
 */
#include "guiapp/step_outcomes.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "bdinfo/settings/settings.h"
#include "filesystem/playlist.h"
#include "guiapp/shown_text.h"
#include "services/screenshots/playlist_capture.h"
#include "trackers/catalog.h"
#include "trackers/screenshot_minimum.h"

namespace pomex::guiapp::internal {

namespace {

namespace fs = std::filesystem;

// Ids are compared with plain equality, so both sides need this form: " aither " becomes "AITHER".
// The builders apply it to names read from JSON but not to their trackers argument, which must
// arrive already trimmed and upper-case.
std::string outcomeIdOf(std::string_view t) { return strings::ToUpper(strings::TrimSpace(t)); }

// A missing field, a field of another type and a blank string all come back as "", so callers test
// emptiness once and cannot tell these cases apart.
std::string outcomeText(const json::Value& v, std::string_view name) {
  const json::Value* s = fieldAnyCase(v, name);
  return s != nullptr && s->is_string() ? std::string(strings::TrimSpace(s->get<std::string>())) : "";
}

// Only a JSON boolean true counts; the string "true" or the number 1 reads as false.
bool outcomeFlag(const json::Value& v, std::string_view name) {
  const json::Value* b = fieldAnyCase(v, name);
  return b != nullptr && b->is_boolean() && b->get<bool>();
}

// Entries that are not strings are dropped. A missing list gives the same empty result as an empty
// one, which descriptionOutcomes relies on to spot a group that names no tracker.
std::vector<std::string> outcomeNames(const json::Value& v, std::string_view name) {
  std::vector<std::string> out;
  const json::Value* list = fieldAnyCase(v, name);
  if (list == nullptr || !list->is_array()) return out;
  for (const auto& e : *list) {
    if (e.is_string()) out.push_back(outcomeIdOf(e.get<std::string>()));
  }
  return out;
}

bool outcomeListHas(const std::vector<std::string>& list, const std::string& id) {
  return std::ranges::find(list, id) != list.end();
}

// The braces fill TrackerOutcome by position, so a field added before Name in the struct shifts
// the values here, in refusedFor and in playlistOutcomes. Sent and Edited keep their defaults.
TrackerOutcome usableFor(std::string tracker) { return TrackerOutcome{std::move(tracker), true, "", "", false, -1, ""}; }

TrackerOutcome refusedFor(std::string tracker, std::string why, std::string_view mend) {
  return TrackerOutcome{std::move(tracker), false, std::move(why), std::string(mend), false, -1, ""};
}

// A tracker no outcome names: an unknown name is the Trackers input's to mend.
TrackerOutcome missingFor(const std::string& tracker, std::string why, std::string_view mend) {
  // The catalog is asked first because running the step again cannot help a name it does not know.
  if (isUnknownTracker(tracker)) return refusedFor(tracker, unknownTrackerWords(tracker), kMendTrackers);
  return refusedFor(tracker, std::move(why), mend);
}

}  // namespace

bool isUnknownTracker(const std::string& tracker) { return trackers::TrackerKind(tracker).empty(); }

// The pointer refers into v and is valid only while v lives unchanged. A value that is not an
// object gives null, so a lookup inside a nested value of the wrong type needs no check of its
// own.
const json::Value* fieldAnyCase(const json::Value& v, std::string_view name) {
  if (!v.is_object()) return nullptr;
  // When keys differ only in case, such as "Tracker" and "tracker", the exact spelling wins;
  // without one, the first match in iteration order does.
  if (const json::Value* exact = json::FindExact(v, name)) return exact;
  for (auto it = v.begin(); it != v.end(); ++it) {
    if (strings::EqualFold(it.key(), name)) return &it.value();
  }
  return nullptr;
}

json::Value TrackerOutcome::ToJSON() const {
  json::Value v{{"Tracker", Tracker}, {"Usable", Usable}, {"Why", Why}, {"Mend", Mend}, {"Banned", Banned}};
  // Zero is written out, because a description counted as carrying no images differs from one
  // never counted (-1).
  if (Images >= 0) v["Images"] = Images;
  if (!Name.empty()) v["Name"] = Name;
  // Edited only qualifies Sent, so it is written only beside it and reads back as false when Sent
  // is empty.
  if (!Sent.empty()) {
    v["Sent"] = Sent;
    v["Edited"] = Edited;
  }
  return v;
}

json::Value outcomesJSON(const StepOutcomes& outcomes) {
  json::Value out = json::Value::array();
  for (const auto& o : outcomes) out.push_back(o.ToJSON());
  return out;
}

std::string outcomesText(const StepOutcomes& outcomes) { return json::Marshal(outcomesJSON(outcomes)); }

// Text that does not parse, or is not an array, gives an empty list, the same as no outcomes at
// all. Elements that are not objects are skipped.
StepOutcomes outcomesOf(std::string_view text) {
  StepOutcomes out;
  auto parsed = json::Parse(text);
  if (!parsed || !parsed->is_array()) return out;
  for (const auto& e : *parsed) {
    if (!e.is_object()) continue;
    TrackerOutcome o;
    o.Tracker = outcomeIdOf(outcomeText(e, "Tracker"));
    // "Ready" is consulted only when "Usable" is absent; a "Usable" that is present but not a
    // boolean reads as false.
    o.Usable = fieldAnyCase(e, "Usable") != nullptr ? outcomeFlag(e, "Usable") : outcomeFlag(e, "Ready");
    o.Banned = outcomeFlag(e, "Banned");
    // A ban overrides a stored "Usable": true, so a row read back is never both usable and banned.
    o.Usable = o.Usable && !o.Banned;
    o.Why = outcomeText(e, "Why");
    o.Mend = outcomeText(e, "Mend");
    // Any value that is not an integer leaves Images at -1, meaning not counted.
    if (const json::Value* n = fieldAnyCase(e, "Images"); n != nullptr && n->is_number_integer()) o.Images = n->get<int64_t>();
    o.Name = outcomeText(e, "Name");
    o.Sent = outcomeText(e, "Sent");
    o.Edited = outcomeFlag(e, "Edited");
    out.push_back(std::move(o));
  }
  return out;
}

std::vector<std::string> unknownTrackersOf(const std::vector<std::string>& trackers) {
  std::vector<std::string> out;
  for (const std::string& t : trackers) {
    std::string id = outcomeIdOf(t);
    // Duplicates are tested after normalising, so "foo" and " FOO " yield a single "FOO" when the
    // catalog lacks it.
    if (!id.empty() && isUnknownTracker(id) && !outcomeListHas(out, id)) out.push_back(id);
  }
  return out;
}

StepOutcomes metadataOutcomes(const std::vector<std::string>& trackers, const std::vector<std::string>& blocked) {
  StepOutcomes out;
  for (const std::string& t : trackers) {
    out.push_back(outcomeListHas(blocked, t)
                      ? refusedFor(t, rulesBlockTrackerWords(t), kMendTrackers)
                      : usableFor(t));
  }
  return out;
}

// With 4 chosen, 0 linked and 3 wanted, the minimum rule is given 0, and a refusal points to
// "images" because enough were chosen. With 2 chosen, 2 linked and 3 wanted it is given 2, and a
// refusal points to "screenshots".
StepOutcomes imagesOutcomes(const std::vector<std::string>& trackers, int64_t chosen, int64_t linked, int64_t wanted,
                            const std::vector<std::string>& unlinked) {
  StepOutcomes out;
  // The description takes the chosen screenshots all uploaded or none of them: one left without
  // a link leaves it none.
  const int64_t got = linked < chosen ? 0 : linked;
  for (const std::string& t : trackers) {
    // An unknown name gets no row here, so it does not affect this step's verdict.
    if (isUnknownTracker(t)) continue;
    // Nothing linked is not a partial set: that case goes on to the minimum rule, which may accept
    // a tracker with no images.
    if (linked > 0 && linked < chosen) {
      // Partly made: how many were, and which are still to go.
      out.push_back(refusedFor(t, partlyLinkedWords(t, linked, chosen, unlinked), "images"));
    } else if (auto why = trackers::ScreenshotMinimumRefusal(t, got, wanted)) {
      // Too few chosen to reach the floor: the choice mends it, not another upload.
      out.push_back(refusedFor(t, *why, chosen < wanted ? "screenshots" : "images"));
    } else {
      out.push_back(usableFor(t));
    }
  }
  return out;
}

StepOutcomes descriptionOutcomes(const json::Value& built, const std::vector<std::string>& trackers) {
  StepOutcomes out;
  const json::Value* groups = fieldAnyCase(built, "Groups");
  for (const std::string& t : trackers) {
    const json::Value* group = nullptr;
    const json::Value* unnamed = nullptr;
    int unnamedCount = 0;
    if (groups != nullptr && groups->is_array()) {
      for (const auto& g : *groups) {
        std::vector<std::string> names = outcomeNames(g, "Trackers");
        if (outcomeListHas(names, t)) {
          group = &g;
          break;
        }
        // The count matters only when no group names the tracker, and then the loop has run to its
        // end, so it is complete. Two unnamed groups are ambiguous and neither is used.
        if (names.empty()) {
          unnamed = &g;
          ++unnamedCount;
        }
      }
    }
    // A lone group that names no tracker is the description of every tracker built for.
    if (group == nullptr && unnamedCount == 1) group = unnamed;
    if (group == nullptr) {
      out.push_back(missingFor(t, noDescriptionWords(t), "description"));
      continue;
    }
    const json::Value* host = fieldAnyCase(*group, "ImageHost");
    // Refused images are tested before the text, so a group with both troubles is sent to "images"
    // first. A host value that is not an object has no status and does not refuse.
    if (host != nullptr && strings::EqualFold(outcomeText(*host, "Status"), "blocked")) {
      std::string why = outcomeText(*host, "Message");
      out.push_back(
          refusedFor(t, why.empty() ? descriptionImagesRefusedWords(t) : why, "images"));
    } else if (outcomeText(*group, "Description").empty() && outcomeText(*group, "RawDescription").empty()) {
      out.push_back(refusedFor(t, emptyDescriptionWords(t), "description"));
    } else {
      out.push_back(usableFor(t));
    }
  }
  return out;
}

StepOutcomes dryRunOutcomes(const json::Value& preview, const std::vector<std::string>& trackers) {
  StepOutcomes out;
  const json::Value* entries = fieldAnyCase(preview, "Trackers");
  for (const std::string& t : trackers) {
    const json::Value* entry = nullptr;
    if (entries != nullptr && entries->is_array()) {
      for (const auto& e : *entries) {
        if (outcomeIdOf(outcomeText(e, "Tracker")) == t) {
          entry = &e;
          break;
        }
      }
    }
    if (entry == nullptr) {
      out.push_back(missingFor(t, dryRunMissingWords(t), "dryrun"));
      continue;
    }
    const json::Value* host = fieldAnyCase(*entry, "ImageHost");
    const bool imagesRefused = host != nullptr && strings::EqualFold(outcomeText(*host, "Status"), "blocked");
    // The ban comes before the image and status tests, so a banned entry is refused even when its
    // status is "ready".
    if (outcomeFlag(*entry, "Banned")) {
      TrackerOutcome o = refusedFor(t, outcomeText(*entry, "BannedReason"), kMendTrackers);
      if (o.Why.empty()) o.Why = groupBannedWords(t);
      o.Banned = true;
      out.push_back(std::move(o));
    } else if (imagesRefused) {
      std::string why = outcomeText(*host, "Message");
      out.push_back(refusedFor(t, why.empty() ? outcomeText(*entry, "Message") : why, "images"));
    } else if (strings::EqualFold(outcomeText(*entry, "Status"), "ready")) {
      out.push_back(usableFor(t));
    } else {
      std::string why = outcomeText(*entry, "Message");
      // Without a message, the entry's own status is put into the words. The empty mend given
      // below marks a refusal that no step is known to mend.
      if (why.empty()) why = notReadyWords(t, outcomeText(*entry, "Status"));
      out.push_back(refusedFor(t, why, ""));
    }
  }
  return out;
}

// Rows are changed in place, each from the first entry with its tracker; a row without an entry
// keeps its Name and Images.
void noteDryRunSent(StepOutcomes& outcomes, const json::Value& preview,
                    const std::map<std::string, std::string>& imageOfURL) {
  const json::Value* entries = fieldAnyCase(preview, "Trackers");
  if (entries == nullptr || !entries->is_array()) return;
  for (TrackerOutcome& o : outcomes) {
    for (const auto& e : *entries) {
      if (outcomeIdOf(outcomeText(e, "Tracker")) != o.Tracker) continue;
      o.Name = outcomeText(e, "UploadReleaseName");
      if (o.Name.empty()) o.Name = outcomeText(e, "ReleaseName");
      // An image counts once, whichever of its addresses the description shows.
      const std::string description = outcomeText(e, "Description");
      std::set<std::string> shown;
      for (const auto& [url, image] : imageOfURL) {
        // An empty address would be found in every description, hence the guard. The set holds
        // images rather than addresses: two addresses mapped to one image, both present in the
        // text, count as 1.
        if (!url.empty() && description.find(url) != std::string::npos) shown.insert(image);
      }
      o.Images = static_cast<int64_t>(shown.size());
      break;
    }
  }
}

std::vector<std::string> dryRunImageChanges(const StepOutcomes& outcomes, const std::vector<std::string>& trackers,
                                            int64_t chosen) {
  std::vector<std::string> out;
  // With 4 chosen, a row that carried 3 is reported, while rows with 4, 0 or -1 are not.
  for (const TrackerOutcome& o : outcomes) {
    // A description that carried none takes none from the choice: the choice does not change it.
    if (o.Images <= 0 || o.Images == chosen) continue;
    if (std::ranges::find(trackers, o.Tracker) == trackers.end()) continue;
    out.push_back(imagesForTrackerWords(o.Images, o.Tracker));
  }
  return out;
}

StepOutcomes dupeOutcomes(const json::Value& kept, const std::vector<std::string>& trackers) {
  StepOutcomes out;
  std::vector<std::string> searched = outcomeNames(kept, "Searched"), failed = outcomeNames(kept, "Failed");
  const json::Value* skipped = fieldAnyCase(kept, "Skipped");
  for (const std::string& t : trackers) {
    // Searched outranks Failed, and Failed outranks Skipped, when a tracker appears in more than
    // one list.
    if (outcomeListHas(searched, t)) {
      out.push_back(usableFor(t));
      continue;
    }
    if (outcomeListHas(failed, t)) {
      out.push_back(refusedFor(t, searchFailedWords(t), "dupes"));
      continue;
    }
    std::string reason;
    bool wasSkipped = false;
    if (skipped != nullptr && skipped->is_array()) {
      for (const auto& s : *skipped) {
        if (outcomeIdOf(outcomeText(s, "Tracker")) == t) {
          wasSkipped = true;
          reason = outcomeText(s, "Reason");
          break;
        }
      }
    }
    // A search that did not run found nothing either way: the check is still to be made there.
    std::string why = notSearchedWords(t, reason);
    // A tracker listed as skipped is sent back to the check without asking the catalog; one absent
    // from all three lists may turn out to be an unknown name.
    out.push_back(wasSkipped ? refusedFor(t, why, "dupes") : missingFor(t, why, "dupes"));
  }
  return out;
}

StepOutcomes playlistOutcomes(const std::string& bdmv, const std::vector<std::string>& chosen, bool useAll) {
  StepOutcomes out;
  // Every playlist is the disc report's own choice: it summarises what it keeps.
  if (useAll) return out;
  const bdinfo::Settings report = bdinfo::DefaultSettings("");
  for (const std::string& name : chosen) {
    // The upper-case form is only for the report's rule and the blank test. File access uses the
    // trimmed name in its own case, since a file system may tell cases apart.
    std::string upper = strings::ToUpper(strings::TrimSpace(name));
    if (upper.empty()) continue;
    // A playlist that does not read is said by the listing; the report's rule needs its length.
    auto parsed = filesystem::ParseMPLS((fs::path(bdmv) / "PLAYLIST" / std::string(strings::TrimSpace(name))).string());
    std::optional<std::string> why =
        parsed ? bdinfo::ReportLeavesOutPlaylist(report, upper, parsed->Duration, false) : std::nullopt;
    // The screenshots are captured from the first playlist chosen, by the capture's own rule.
    if (!why && out.empty()) {
      // The list is empty only until the first name that is not blank has its row, so this runs at
      // most once. If the report's rule already refused that first playlist, the capture's rule is
      // not asked, and later playlists do not take its place.
      why = services::screenshots::PlaylistCaptureRefusal(Context::Background(), bdmv,
                                                          std::string(strings::TrimSpace(name)));
    }
    // The empty tracker makes verdictOf keep the row whatever trackers are chosen.
    out.push_back(why ? refusedFor("", *why, "playlists") : TrackerOutcome{"", true, "", "", false, -1, ""});
  }
  return out;
}

OutcomeVerdict verdictOf(const StepOutcomes& outcomes, const std::vector<std::string>& trackers, std::string_view step) {
  OutcomeVerdict v;
  std::vector<std::string> refusals;
  bool anyUsable = false;
  for (const TrackerOutcome& o : outcomes) {
    // Rows of trackers no longer chosen neither show nor count. Take A usable, B and C refused:
    // choosing A and B gives "blocked", choosing B alone gives "failed", choosing A alone gives
    // "done".
    if (!o.Tracker.empty() && !outcomeListHas(trackers, o.Tracker)) continue;
    v.Shown.push_back(o);
    if (o.Usable) {
      anyUsable = true;
      continue;
    }
    refusals.push_back(refusalWords(o.Tracker, o.Why, o.Mend, step));
  }
  // No refusals means "done", and that includes having no rows. A chosen tracker without a row is
  // not noticed here, so the builders have to supply one where its absence matters.
  if (refusals.empty()) {
    v.State = "done";
  } else {
    v.State = anyUsable ? "blocked" : "failed";
    v.Refusals = refusedLineWords(refusals);
  }
  return v;
}

}  // namespace pomex::guiapp::internal
