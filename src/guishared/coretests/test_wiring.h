// The program's own wiring for the core's tests that run on it: the real composition root, and
// package functions that answer from it where the test does not choose.
#pragma once

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "base/strings.h"
#include "config/config.h"
#include "core/core.h"
#include "core/package_functions.h"
#include "core/settings.h"
#include "core/test_fakes.h"
#include "guishared/wiring.h"

namespace pomex::guishared::coretests {

using core::ImageUploadTarget;
using core::PackageFunctions;
using core::ServiceFactory;

// The program's own wiring: the real services where they exist, the stand-ins elsewhere.
inline std::shared_ptr<ServiceFactory> RealFactory() { return guishared::NewServiceFactory(); }

// A core on the program's own wiring with valid settings in the data root given: it opens the real
// SQLite repository there.
inline Result<std::shared_ptr<core::Core>> RealCoreIn(const std::filesystem::path& dataRoot) {
  core::CoreOptions opts;
  opts.Config = core::ConfigFrom(core::testfakes::ValidSettings(dataRoot));
  opts.Factory = RealFactory();
  return core::NewWithContext(Context::Background(), opts);
}

// The other packages' functions with a catalog of the test's choosing; the local recomputations
// succeed and are counted, the renderer wraps the text it is given.
class TestFunctions final : public PackageFunctions {
 public:
  explicit TestFunctions(std::set<std::string> catalog = {"BLU", "HDB", "PTP", "BT", "ASC", "BJS"})
      : catalog_(std::move(catalog)) {}
  bool IsCatalogTracker(std::string_view id) const override { return catalog_.contains(std::string(id)); }
  bool NeedsPTBRLocalizedMetadata(std::string_view t) const override {
    return guishared::NewPackageFunctions()->NeedsPTBRLocalizedMetadata(t);
  }
  bool IsManagedCapability(const api::TrackerAuthCapability& c) const override {
    return guishared::NewPackageFunctions()->IsManagedCapability(c);
  }
  bool IsReadyStatus(const api::TrackerAuthStatus& s) const override {
    return guishared::NewPackageFunctions()->IsReadyStatus(s);
  }
  Status ApplyRequestScopedAudioPolicy(api::PreparedMetadata*, api::Logger&, const config::Config&) const override {
    ++audioPolicies;
    return OkStatus();
  }
  Status RebuildReleaseName(api::PreparedMetadata*, api::Logger&) const override {
    ++releaseNames;
    return OkStatus();
  }
  std::map<std::string, std::vector<api::RuleFailure>> RuleFailuresOfTrackersNotChecked(
      const Context& ctx, const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
      api::Logger& logger, const config::Config& cfg) const override {
    return guishared::NewPackageFunctions()->RuleFailuresOfTrackersNotChecked(ctx, trackers, meta, logger, cfg);
  }
  Result<std::string> RenderDescription(std::string_view bbcode) const override {
    return "<p>" + std::string(strings::TrimSpace(bbcode)) + "</p>";
  }
  Result<api::PlaylistListing> DiscoverPlaylists(const Context& ctx, const std::string& path) const override {
    return guishared::NewPackageFunctions()->DiscoverPlaylists(ctx, path);
  }
  Result<std::vector<ImageUploadTarget>> NeededImageUploadTargetsForMetadataExcluding(
      const std::vector<std::string>& trackers, std::string_view host, const std::vector<std::string>& excluded,
      const config::Config& cfg, const api::PreparedMetadata& meta) const override {
    return guishared::NewPackageFunctions()->NeededImageUploadTargetsForMetadataExcluding(trackers, host, excluded, cfg,
                                                                                          meta);
  }
  std::string TrackerForOwnedImageHost(std::string_view host) const override {
    return guishared::NewPackageFunctions()->TrackerForOwnedImageHost(host);
  }
  std::vector<api::UploadedImageLink> UploadedLinksOf(const Error& err) const override {
    return guishared::NewPackageFunctions()->UploadedLinksOf(err);
  }
  std::pair<std::string, bool> SeasonPackMixedGroupTagNotice(const api::PreparedMetadata&) const override {
    return {seasonPackNotice, !seasonPackNotice.empty()};
  }
  std::string DescriptionOverrideGroupForTracker(std::string_view tracker) const override {
    return guishared::NewPackageFunctions()->DescriptionOverrideGroupForTracker(tracker);
  }
  // Records the call; points the record at "<dir>/[<id>].torrent" when injectionDir is set.
  Result<api::PreparedMetadata> PrepareDryRunInjectionTorrent(std::string_view, std::string_view tracker,
                                                              api::PreparedMetadata meta,
                                                              const config::TrackerConfig& tc) const override {
    injectionCalls.push_back(std::string(tracker) + " " + tc.AnnounceURL);
    if (injectionErr) return Unexpected(injectionErr);
    if (!injectionDir.empty()) meta.TorrentPath = injectionDir + "/[" + std::string(tracker) + "].torrent";
    return meta;
  }
  std::string seasonPackNotice;
  std::string injectionDir;
  Error injectionErr;
  mutable std::vector<std::string> injectionCalls;
  mutable int audioPolicies = 0;
  mutable int releaseNames = 0;

 private:
  std::set<std::string> catalog_;
};

}  // namespace pomex::guishared::coretests
