/*
 * Builds the preparation preview: it works out the text each tracker would get and gathers
 * trackers with equal text into groups. BuildPreparation filters the trackers, settles their image
 * hosts, then takes them one by one through assets and description builder and files the result in
 * a preparationGroups table. The other functions make the group keys, find or open a group and
 * merge the image-host feedback of its members. A tracker that yields no description because of an
 * error or a block still appears, as a placeholder group. Keys are rewritten only after the last
 * tracker is in, because the final form depends on a group's complete tracker list.
 */
#include "trackers/preparation.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "redaction/redaction.h"
#include "trackers/description_assets.h"
#include "trackers/selection.h"
#include "trackers/service.h"
#include "trackers/turned_away.h"

namespace pomex::trackers {

namespace {

// Decides whether two trackers can share a group. Image-host feedback is left out on purpose of
// the comparison, since it is merged afterwards, and the HTML needs no check because it is
// rendered from the text compared here.
bool sameContent(const api::PreparationDescription& a, const api::PreparationDescription& b) {
  return a.RawDescription == b.RawDescription && a.Description == b.Description && a.HasOverride == b.HasOverride;
}

// Opens a group with the record's content but no trackers; the caller adds the tracker, for new
// and found groups alike. The key must not be in the table yet, or it would stand twice in the
// order list. The returned reference stays valid as more groups are added, because std::map does
// not move its elements.
api::PreparationDescription& newGroup(preparationGroups& groups, const std::string& key,
                                      const api::PreparationDescription& record) {
  api::PreparationDescription g = record;
  g.GroupKey = key;
  g.Trackers.clear();
  groups.order.push_back(key);
  return groups.byKey[key] = std::move(g);
}

}  // namespace

// Joins the parts as group|host|scope, or gives the bare group when there is no host and the scope
// is global. So "unit3d" with " PTPimg " and "global" becomes "unit3d|ptpimg|global", and without
// the host just "unit3d". The group is trimmed but keeps its case.
std::string preparationGroupKey(std::string_view group, std::string_view host, std::string_view scope) {
  std::string g(strings::TrimSpace(group));
  std::string h = strings::ToLower(strings::TrimSpace(host));
  std::string s = normalizeUsageScope(scope);
  if (!h.empty() || s != "global") return g + "|" + h + "|" + s;
  return g;
}

// The tracker id is part of the key, so blocked trackers with different ids stay in separate
// groups: "LST" gives "lst|blocked|image-host".
std::string preparationBlockedImageHostGroupKey(std::string_view tracker) {
  std::string id = strings::ToLower(strings::TrimSpace(tracker));
  if (id.empty()) id = "tracker";
  return id + "|blocked|image-host";
}

// The part of a key that variants of one group have in common. A key from which no group can be
// parsed counts as its own base, trimmed and in lower case.
std::string preparationDescriptionBaseGroup(std::string_view key) {
  auto [group, host, scope] = parsePreparationDescriptionGroupKey(key);
  if (!group.empty()) return group;
  return strings::ToLower(strings::TrimSpace(key));
}

// Numbers the further groups that want a key already taken by other content. With n = 2,
// "unit3d|ptpimg|global" becomes "unit3d|ptpimg#2|global", and a key without three parts, such as
// "ptp", becomes "ptp|variant:2|global". Below 2 the trimmed key comes back unchanged, since the
// first group has no number.
std::string preparationVariantGroupKey(std::string_view key, int n) {
  std::string k(strings::TrimSpace(key));
  if (n < 2) return k;
  std::vector<std::string> parts = strings::Split(k, "|");
  if (parts.size() == 3) {
    std::string second(strings::TrimSpace(parts[1]));
    if (second.empty()) second = "variant";
    return Sprintf("%s|%s#%d|%s", strings::TrimSpace(parts[0]), second, n, strings::TrimSpace(parts[2]));
  }
  return Sprintf("%s|variant:%d|%s", k, n, "global");
}

std::vector<std::string> normalizedPreparationGroupTrackers(const std::vector<std::string>& trackers) {
  std::vector<std::string> out = normalizeTrackers(trackers);
  // Sorted so that a key built from these ids does not depend on the order in which the trackers
  // were handled.
  std::sort(out.begin(), out.end());
  return out;
}

// Names a group by its members instead of by host or variant number. BLU and AITHER under "unit3d"
// give "unit3d|aither+blu|global"; a single tracker gives its own id with its own usage scope.
std::string stablePreparationDescriptionGroupKey(std::string_view base, const std::vector<std::string>& trackers) {
  std::vector<std::string> ids = normalizedPreparationGroupTrackers(trackers);
  if (ids.empty()) return preparationGroupKey(base, "variant", "global");
  if (ids.size() == 1) return preparationGroupKey(base, strings::ToLower(ids[0]), trackerImageUsageScope(ids[0]));
  return preparationGroupKey(base, strings::ToLower(strings::Join(ids, "+")), "global");
}

// Variant numbers depend on which tracker came first, so groups that share a base are renamed
// after their trackers. This takes two passes: the count must be complete before the first rename,
// as every group of a repeated base is renamed, the first one included. Groups {AITHER} and {BLU,
// LST} under "unit3d" get "aither" and "blu+lst" as their middle part. A base that occurs once
// keeps its key.
void stabilizePreparationDescriptionGroupKeys(std::vector<api::PreparationDescription>& groups) {
  if (groups.size() < 2) return;
  std::map<std::string, int> counts;
  for (const auto& g : groups) {
    std::string base = preparationDescriptionBaseGroup(g.GroupKey);
    if (!base.empty()) ++counts[base];
  }
  for (auto& g : groups) {
    std::string base = preparationDescriptionBaseGroup(g.GroupKey);
    if (!base.empty() && counts[base] > 1) g.GroupKey = stablePreparationDescriptionGroupKey(base, g.Trackers);
  }
}

api::PreparationDescription& preparationDescriptionGroup(preparationGroups& groups, std::string_view keyIn,
                                                         const api::PreparationDescription& record) {
  std::string key(strings::TrimSpace(keyIn));
  if (key.empty()) key = "description";
  // For UNIT3D the host in the key does not matter: a record for "unit3d|imgbox|global" joins
  // "unit3d|ptpimg|global" if the content is equal. The scan follows creation order, so the oldest
  // match wins. Without a match the search by key below goes on as for other groups.
  if (preparationDescriptionBaseGroup(key) == "unit3d") {
    for (const std::string& k : groups.order) {
      auto& g = groups.byKey[k];
      if (preparationDescriptionBaseGroup(k) == "unit3d" && sameContent(g, record)) return g;
    }
  }
  auto it = groups.byKey.find(key);
  if (it == groups.byKey.end()) return newGroup(groups, key, record);
  if (sameContent(it->second, record)) return it->second;
  // Tries #2, #3 and so on until a key is free or holds the same content. The loop ends because
  // each number gives a new key and the table is finite.
  for (int n = 2;; ++n) {
    std::string variant = preparationVariantGroupKey(key, n);
    auto vit = groups.byKey.find(variant);
    if (vit == groups.byKey.end()) return newGroup(groups, variant, record);
    if (sameContent(vit->second, record)) return vit->second;
  }
}

// Orders the states by severity for merging, whatever their case or surrounding spaces. Unknown or
// empty states rank 0 and so never displace a known one.
int imageHostStatusRank(std::string_view status) {
  std::string s = strings::ToLower(strings::TrimSpace(status));
  if (s == "blocked") return 4;
  if (s == "warning") return 3;
  if (s == "reuploaded") return 2;
  if (s == "reused") return 1;
  return 0;
}

// Joins two lists, trimming entries, dropping empty ones and keeping the first spelling of those
// that differ only in case: {"PTPimg"} and {" ptpimg ", "imgbox"} give {"PTPimg", "imgbox"}. With
// nothing to add, the first list is returned exactly as it is, without this tidying.
std::vector<std::string> appendUniqueStrings(const std::vector<std::string>& list, const std::vector<std::string>& more) {
  if (more.empty()) return list;
  std::vector<std::string> out;
  for (const auto* l : {&list, &more})
    for (const std::string& v : *l) {
      std::string t(strings::TrimSpace(v));
      if (t.empty()) continue;
      if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return strings::EqualFold(o, t); }))
        out.push_back(std::move(t));
    }
  return out;
}

// Two warnings are the same when their hosts match without regard to case and their messages match
// exactly. One with only a host or only a message is kept.
std::vector<api::ImageHostWarning> appendUniqueImageHostWarnings(const std::vector<api::ImageHostWarning>& list,
                                                                 const std::vector<api::ImageHostWarning>& more) {
  if (more.empty()) return list;
  std::vector<api::ImageHostWarning> out;
  for (const auto* l : {&list, &more})
    for (const api::ImageHostWarning& w : *l) {
      api::ImageHostWarning t{std::string(strings::TrimSpace(w.Host)), std::string(strings::TrimSpace(w.Message))};
      if (t.Host.empty() && t.Message.empty()) continue;
      if (std::none_of(out.begin(), out.end(), [&](const api::ImageHostWarning& o) {
            return strings::EqualFold(o.Host, t.Host) && o.Message == t.Message;
          }))
        out.push_back(std::move(t));
    }
  return out;
}

api::ImageHostFeedback mergePreparationImageHostFeedback(const api::ImageHostFeedback& current,
                                                         const api::ImageHostFeedback& incoming) {
  // An empty status means that side has no feedback at all, so the other is taken whole.
  if (current.Status.empty()) return incoming;
  if (incoming.Status.empty()) return current;
  api::ImageHostFeedback out = current;
  // The status can only get worse: "reused" merged with "warning" gives "warning", and on a tie
  // the current wording stays.
  if (imageHostStatusRank(incoming.Status) > imageHostStatusRank(current.Status)) out.Status = incoming.Status;
  std::string_view cur = strings::TrimSpace(current.SelectedHost);
  std::string_view inc = strings::TrimSpace(incoming.SelectedHost);
  if (cur.empty()) {
    out.SelectedHost = std::string(inc);
  } else if (!inc.empty() && !strings::EqualFold(cur, inc)) {
    out.SelectedHost.clear();
  }
  out.AllowedHosts = appendUniqueStrings(current.AllowedHosts, incoming.AllowedHosts);
  out.Warnings = appendUniqueImageHostWarnings(current.Warnings, incoming.Warnings);
  out.Reuploaded = current.Reuploaded || incoming.Reuploaded;
  std::string cm(strings::TrimSpace(current.Message));
  std::string im(strings::TrimSpace(incoming.Message));
  if (cm.empty()) {
    out.Message = im;
  } else if (im.empty() || cm == im) {
    out.Message = cm;
  } else {
    out.Message = "Multiple image-host states apply to this description group.";
  }
  return out;
}

// Works on its own copy, so the resolution it came from is unchanged. A message that is already
// there is kept.
api::ImageHostFeedback blockedPreparationImageHostFeedback(api::ImageHostFeedback feedback) {
  feedback.Status = "blocked";
  if (strings::TrimSpace(feedback.Message).empty()) feedback.Message = "image-host requirements could not be met";
  // Must come after the message is filled in, because the warning repeats it; a feedback with
  // neither still ends up with one readable warning.
  if (feedback.Warnings.empty()) feedback.Warnings.push_back({"", feedback.Message});
  return feedback;
}

// Fails as a whole only on a canceled context, an empty tracker list or a lacking registry;
// trouble with a single tracker is logged and shown as a placeholder while the loop goes on.
Result<api::PreparationPreview> Service::BuildPreparation(const Context& ctx, api::PreparedMetadata meta,
                                                          std::vector<std::string> trackers) {
  if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  // A list given by the caller replaces the release's own trackers and the configured defaults,
  // but it still passes through the two filters below.
  if (trackers.empty()) trackers = ResolveTrackersWithDefaults(meta.Trackers, meta.TrackersRemove, cfg_, logger_.get());
  // Kept from before the filters, so that an empty result can be explained by the trackers that
  // were dropped.
  const std::vector<std::string> requested = trackers;
  trackers = filterTrackersByRuleFailures(trackers, meta.TrackerRuleFailures, meta.IgnoreTrackerRuleFailures,
                                          logger_.get());
  trackers = filterTrackersByBlocks(trackers, meta.BlockedTrackers, logger_.get());
  if (trackers.empty()) {
    // Trackers that were there and were turned away are not "none configured": say why.
    if (std::string why = trackersTurnedAwayReasons(requested, meta); !why.empty()) {
      return Unexpected(errors::Make<TurnedAwayError>(why));
    }
    return Unexpected(errors::New("trackers: no trackers configured"));
  }
  if (!registry_) return Unexpected(errors::New("trackers: registry not configured"));
  logger_->Debugf("trackers: preparation decision=build trackers=%d", trackers.size());

  PreloadedAssets preloaded =
      preloadAssetsLogged(ctx, meta, "trackers: preparation preload failed source=%s err=%s");
  auto preferences = preparationImageHostPreferences(trackers, meta);
  auto preflight = preflightDescriptionImageHostsWithPreferences(ctx, trackers, preferences, preloaded, false, meta);
  // A re-upload happened after the data was read, so it is read once more before any description
  // is built from it.
  if (assets_ && preflight &&
      std::any_of(preflight->begin(), preflight->end(), [](const auto& kv) { return kv.second.feedback.Reuploaded; })) {
    // A failed reload keeps the data read before.
    if (PreloadedAssets reloaded =
            preloadAssetsLogged(ctx, meta, "trackers: preparation preload reload failed source=%s err=%s"))
      preloaded = std::move(reloaded);
  }

  preparationGroups groups;
  int placeholders = 0;
  // Files a tracker without a description under the given key, or under its id if that is blank.
  // Unlike preparationDescriptionGroup it joins by key alone, without comparing content, and
  // merges the feedback of those that meet there.
  auto placeholder = [&](std::string_view keyIn, const std::string& tracker, const std::string& note,
                         const api::ImageHostFeedback& feedback) {
    std::string key(strings::TrimSpace(keyIn));
    if (key.empty()) key = tracker;
    auto it = groups.byKey.find(key);
    if (it != groups.byKey.end()) {
      it->second.ImageHost = mergePreparationImageHostFeedback(it->second.ImageHost, feedback);
    } else {
      api::PreparationDescription g;
      g.GroupKey = key;
      g.ImageHost = feedback;
      groups.order.push_back(key);
      it = groups.byKey.emplace(key, std::move(g)).first;
    }
    it->second.Trackers.push_back(tracker);
    ++placeholders;
    if (note.empty()) {
      logger_->Warnf("trackers: preparation placeholder for %s", tracker);
    } else {
      logger_->Warnf("trackers: preparation placeholder tracker=%s note=%s", tracker, note);
    }
  };

  for (const std::string& id : trackers) {
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    std::shared_ptr<Definition> def = registry_->Lookup(id);
    if (!def) {
      placeholder(id, id, "not registered", {});
      continue;
    }
    DescriptionBuilder* builder = AsDescriptionBuilder(def);
    if (!builder) {
      placeholder(id, id, "no description builder", {});
      continue;
    }
    config::TrackerConfig tc = applyTrackerConfigOverrides(trackerConfigFor(id, cfg_), meta.TrackerConfigOverrides);
    std::optional<descriptionImageHostResolution> resolution;
    if (preflight) {
      if (auto it = preflight->find(NormalizeTrackerID(id)); it != preflight->end()) resolution = it->second;
    }
    // Reached when the preflight failed or left this tracker out of its table. The host step is
    // then run here, on the shared data, and an error costs only this tracker its description.
    if (!resolution && assets_) {
      std::string preference;
      if (preferences)
        if (auto it = preferences->find(NormalizeTrackerID(id)); it != preferences->end()) preference = it->second;
      auto res = assets_->ensureDescriptionImageHostWithData(ctx, id, repo_, images_, preloaded, meta, cfg_, tc,
                                                             logger_, {preference});
      if (!res) {
        logger_->Warnf("trackers: preparation image host resolution failed tracker=%s err=%s", id,
                       redaction::RedactValue(res.error().Message()));
        placeholder(id, id, Sprintf("image host error: %v", res.error()), {});
        continue;
      }
      resolution = std::move(*res);
    }
    // Checked before assets and text, so no description is built for a tracker that its image host
    // rules out.
    if (resolution && resolution->blocking) {
      placeholder(preparationBlockedImageHostGroupKey(id), id, "image host blocked",
                  blockedPreparationImageHostFeedback(resolution->feedback));
      continue;
    }
    DescriptionAssets assets;
    bool haveAssets = false;
    if (assets_) {
      auto resolved = assets_->resolveDescriptionAssets(ctx, id, repo_, logger_, preloaded, meta);
      if (resolved) {
        assets = std::move(*resolved);
      } else {
        logger_->Warnf("trackers: preparation assets failed tracker=%s err=%s", id,
                       redaction::RedactValue(resolved.error().Message()));
      }
      // Runs even if resolving the assets failed: the builder then works from otherwise empty
      // assets with the resolved screenshots.
      assets_->applyResolvedDescriptionScreenshots(ctx, repo_, preloaded, assets,
                                                   resolution ? resolution->screenshots
                                                              : std::vector<api::ScreenshotImage>{},
                                                   meta);
      haveAssets = true;
    }
    // Holds a pointer to the local assets, which live only for this turn of the loop. The pointer
    // is null when the service has no asset resolver.
    DescriptionRequest req{id, meta, tc, cfg_, logger_, repo_, haveAssets ? &assets : nullptr};
    auto built = builder->BuildDescription(ctx, req);
    if (!built) {
      logger_->Errorf("trackers: preparation failed for %s: %v", id, built.error());
      placeholder(id, id, "build error", {});
      continue;
    }
    std::string description(strings::TrimSpace(built->Description));
    if (description.empty()) {
      logger_->Infof("trackers: preparation empty description for %s", id);
      // Only counted: the empty text still goes on into the table as a normal record and is
      // grouped like any other.
      ++placeholders;
    }
    std::string group(strings::TrimSpace(built->Group));
    if (group.empty()) group = id;
    api::ImageHostFeedback feedback = resolution ? resolution->feedback : api::ImageHostFeedback{};
    std::string key = preparationGroupKey(group, feedback.SelectedHost, resolution ? resolution->usageScope : "");
    api::PreparationDescription record;
    record.RawDescription = description;
    record.Description = description;
    // The renderer is optional; without one the HTML fields stay empty and the grouping is
    // unaffected.
    std::string html = render_ ? render_(description) : std::string();
    record.RawDescriptionHTML = html;
    record.DescriptionHTML = html;
    record.HasOverride = assets.Override;
    record.ImageHost = feedback;
    api::PreparationDescription& g = preparationDescriptionGroup(groups, key, record);
    g.Trackers.push_back(id);
    // A found group still lacks this tracker's feedback, so it is merged here. For a group just
    // opened the same feedback meets itself, which leaves its status and host unchanged.
    g.ImageHost = mergePreparationImageHostFeedback(g.ImageHost, feedback);
    if (!description.empty()) logger_->Debugf("trackers: preparation built description for %s", id);
  }
  if (placeholders > 0) logger_->Infof("trackers: preparation placeholders created for %d trackers", placeholders);

  api::PreparationPreview preview;
  preview.SourcePath = meta.SourcePath;
  // Follows the creation order, as the map itself would sort the groups by key.
  for (const std::string& key : groups.order) preview.Descriptions.push_back(groups.byKey[key]);
  // Last, because it needs every group's full tracker list. It changes the keys in the preview
  // only, so the lookups by the old keys just above must be finished.
  stabilizePreparationDescriptionGroupKeys(preview.Descriptions);
  return preview;
}

}  // namespace pomex::trackers
