// Before the workers start, settles for each tracker which image host its description images
// come from: one task per distinct host and scope, the other trackers of a target after it.
#include <mutex>
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/sync.h"
#include "base/tracker_id.h"
#include "trackers/selection.h"
#include "trackers/service.h"

namespace pomex::trackers {

namespace {

struct preflightEntry {
  std::string tracker;
  config::TrackerConfig trackerCfg;
  std::string targetKey;
};

}  // namespace

std::shared_ptr<std::map<std::string, std::string>> Service::preparationImageHostPreferences(
    const std::vector<std::string>& ids, const api::PreparedMetadata& meta) {
  if (!assets_ || meta.ImageHostOverrides.PreferredHost) return nullptr;
  auto targets = assets_->neededImageUploadTargets(ids, "", nullptr, meta, cfg_);
  if (!targets) {
    logger_->Warnf("trackers: preparation image host target resolution failed: %v", targets.error());
    return nullptr;
  }
  if (targets->empty()) return nullptr;
  auto prefs = std::make_shared<std::map<std::string, std::string>>();
  for (const ImageUploadTarget& t : *targets) {
    std::string host = strings::ToLower(strings::TrimSpace(t.Host));
    if (host.empty()) continue;
    for (const std::string& tracker : t.Trackers) {
      std::string id = NormalizeTrackerID(tracker);
      if (!id.empty()) prefs->emplace(id, host);  // the first target wins
    }
  }
  return prefs;
}

std::shared_ptr<imageHostPreflight> Service::preflightDescriptionImageHosts(const Context& ctx,
                                                                            const std::vector<std::string>& ids,
                                                                            const api::PreparedMetadata& meta) {
  return preflightDescriptionImageHostsWithPreferences(ctx, ids, preparationImageHostPreferences(ids, meta), nullptr,
                                                       true, meta);
}

std::shared_ptr<imageHostPreflight> Service::preflightDescriptionImageHostsWithPreferences(
    const Context& ctx, const std::vector<std::string>& ids,
    const std::shared_ptr<std::map<std::string, std::string>>& preferences, PreloadedAssets preloaded, bool complete,
    const api::PreparedMetadata& meta) {
  if (ids.empty() || !registry_ || !assets_) return nullptr;
  auto preferenceFor = [&](const std::string& id) {
    if (!preferences) return std::string();
    auto it = preferences->find(NormalizeTrackerID(id));
    return it == preferences->end() ? std::string() : it->second;
  };

  std::vector<preflightEntry> entries;
  std::vector<size_t> representatives;
  std::set<std::string> keys;
  for (const std::string& id : ids) {
    if (ctx.Done()) return nullptr;
    if (!registry_->Lookup(id)) continue;
    config::TrackerConfig tc = applyTrackerConfigOverrides(trackerConfigFor(id, cfg_), meta.TrackerConfigOverrides);
    auto policy = assets_->resolveImageHostPolicyForMetadata(id, meta.ImageHostOverrides.PreferredHost,
                                                             meta.ImageHostOverrides.SkipUpload, cfg_, tc, meta);
    if (!policy) {
      logger_->Warnf("trackers: image host preflight failed for %s: %v", id, policy.error());
      continue;
    }
    std::string preference = preferenceFor(id);
    imageHostPolicy effective = effectiveImageHostSelectionPolicy({preference}, *policy);
    std::string host;
    if (!effective.preferred.empty()) {
      host = effective.preferred.front();
    } else {
      host = std::string(strings::TrimSpace(preference));
    }
    host = strings::ToLower(strings::TrimSpace(host));
    std::string key;
    if (!host.empty()) key = host + std::string(1, '\0') + normalizeUsageScope(assets_->usageScopeForHost(host));
    entries.push_back({id, std::move(tc), key});
    if (!key.empty() && keys.insert(key).second) representatives.push_back(entries.size() - 1);
  }

  if (!preloaded && (!representatives.empty() || complete)) {
    auto loaded = assets_->preloadDescriptionAssetData(ctx, repo_, meta);
    if (loaded) {
      preloaded = std::move(*loaded);
    } else {
      logger_->Warnf("trackers: image host preflight preload failed for %s: %v", meta.SourcePath, loaded.error());
    }
  }

  auto table = std::make_shared<imageHostPreflight>();
  std::mutex mu;
  bool reuploaded = false;
  {
    WaitGroup wg;
    for (size_t index : representatives) {
      PreloadedAssets copy = assets_->clonePreloadedDescriptionAssetData(preloaded);
      // A failed (or throwing) preflight leaves the tracker out of the table: its worker resolves
      // the host itself and fails there with its own words.
      auto failed = [this, &entries, index](const Error& err) {
        logger_->Warnf("trackers: image host preflight failed for %s: %v", entries[index].tracker, err);
      };
      wg.Go(
          [&, copy, index, failed] {
            const preflightEntry& entry = entries[index];
            if (ctx.Done()) return;
            std::string preference = preferenceFor(entry.tracker);
            auto res = assets_->ensureDescriptionImageHostWithData(ctx, entry.tracker, repo_, images_, copy, meta, cfg_,
                                                                   entry.trackerCfg, logger_, {preference});
            if (!res) return failed(res.error());
            std::lock_guard lock(mu);
            if (res->feedback.Reuploaded) reuploaded = true;
            (*table)[NormalizeTrackerID(entry.tracker)] = std::move(*res);
          },
          failed);
    }
    wg.Wait();
  }

  if (complete) {
    if (!representatives.empty() && reuploaded) {
      auto reloaded = assets_->preloadDescriptionAssetData(ctx, repo_, meta);
      if (reloaded) {
        preloaded = std::move(*reloaded);
      } else {
        logger_->Warnf("trackers: image host preflight reload failed for %s: %v", meta.SourcePath, reloaded.error());
      }
    }
    for (const preflightEntry& e : entries) {
      std::string key = NormalizeTrackerID(e.tracker);
      if (table->contains(key)) continue;
      Result<descriptionImageHostResolution> res = Unexpected(ErrNotFound);
      // A step that throws here fails as one that errs: the tracker's worker tries it itself.
      if (Status ran = RunCatchingFault([&] {
            res = assets_->ensureDescriptionImageHostWithData(ctx, e.tracker, repo_, images_, preloaded, meta, cfg_,
                                                              e.trackerCfg, logger_, {preferenceFor(e.tracker)});
          });
          !ran)
        res = Unexpected(ran.error());
      if (!res) {
        logger_->Warnf("trackers: image host preflight failed for %s: %v", e.tracker, res.error());
        continue;
      }
      (*table)[key] = std::move(*res);
    }
  }
  return table;
}

}  // namespace pomex::trackers
