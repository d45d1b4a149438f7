/*
 * Joins the core to the concrete services and package functions behind its interfaces.
 * NewCoreOptions packs settings, logger, repository and a factory into options. Through that
 * factory a core builds the services it was not given, each from the arguments passed in, since
 * the factory keeps no state. The shared function table mostly forwards to other packages,
 * converting records where the core has types of its own. Some state is process-wide: the tracker
 * homes, the rule set lookup, the function table and a registry asked for upload names.
 * NewServiceFactory installs the first two, so it must run before rules are evaluated.
 */
#include "guishared/wiring.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/strings.h"
#include "base/tracker_id.h"
#include "clients/service.h"
#include "core/settings.h"
#include "filesystem/filesystem.h"
#include "filesystem/playlist.h"
#include "guishared/bdinfo_service.h"
#include "guishared/cookie_migration.h"
#include "guishared/standins.h"
#include "guishared/tracker_registry.h"
#include "imagehosting/service.h"
#include "imagehostpolicy/imagehostpolicy.h"
#include "metadata/internal.h"
#include "metadata/release_name.h"
#include "metadata/rules_step.h"
#include "metadata/service.h"
#include "services/description/description.h"
#include "services/dvdmenus/service.h"
#include "services/imagehost/imagehost.h"
#include "services/screenshots/ffmpeg.h"
#include "services/screenshots/service.h"
#include "torrent/service.h"
#include "trackers/catalog.h"
#include "trackers/description_assets_text.h"
#include "trackers/dupechecking/service.h"
#include "trackers/image_host_policy.h"
#include "trackers/image_host_resolution.h"
#include "trackers/impl/unit3d/rules_additional.h"
#include "trackers/rules.h"
#include "trackers/selection.h"
#include "trackers/service.h"
#include "trackers/tracker_torrents.h"
#include "trackers/trackerauth/real_backend.h"

namespace pomex::guishared {

namespace {

// The DVD menu service's parts: FFmpeg from PATH (or the configured one), run as a child process.
services::dvdmenus::Dependencies dvdMenuDependencies(const std::shared_ptr<api::Logger>& logger,
                                                     const std::string& tmpRoot,
                                                     const std::shared_ptr<api::MetadataRepository>& repo) {
  services::dvdmenus::Dependencies deps;
  deps.logger = logger;
  deps.tmpRoot = tmpRoot;
  deps.repo = repo;
  // Null when repo is null or does not implement the lifecycle interface; the cast itself reports
  // no error, so the service is built either way.
  deps.lifecycle = std::dynamic_pointer_cast<api::ScreenshotLifecycleRepository>(repo);
  deps.runner = std::make_shared<dvdvideo::render::ExecRunner>();
  // Handed over as a function, so FFmpeg is looked up when the service asks for it and not while
  // the service is being wired.
  deps.resolveExecutable = [] { return services::screenshots::ResolveFFmpegExecutable(); };
  return deps;
}

// Narrows a full DVD menu service to its capability question. The wrapper holds the service alive
// but offers no way to capture, which matters because NewDVDMenuCapabilityProvider builds it with
// neither a folder nor a repository.
class dvdMenuCapabilityOnly final : public api::DVDMenuCapabilityProvider {
 public:
  explicit dvdMenuCapabilityOnly(std::shared_ptr<api::DVDMenuService> svc) : svc_(std::move(svc)) {}
  Result<api::DVDMenuEngineInfo> DVDMenuCapability(const Context& ctx) override { return svc_->Capability(ctx); }

 private:
  std::shared_ptr<api::DVDMenuService> svc_;
};

// Holds no members and has only const methods, which is what lets NewPackageFunctions share one
// instance among all callers. A method that needs state has to keep it elsewhere, as namers() does
// with its static registry.
class defaultPackageFunctions final : public core::PackageFunctions {
 public:
  bool IsCatalogTracker(std::string_view id) const override { return trackers::IsKnownTracker(id); }

  // The name may come as typed: " bt " and "Asc" answer true, while "BLU" and an empty name answer
  // false.
  bool NeedsPTBRLocalizedMetadata(std::string_view tracker) const override {
    return trackers::NeedsPTBRLocalizedMetadata(tracker);
  }

  bool IsManagedCapability(const api::TrackerAuthCapability& capability) const override {
    return trackerauth::IsManagedCapability(capability);
  }
  // Readiness is more than the state text: " has_cookies " counts as ready despite its blanks, but
  // no longer once Needs2FA is set.
  bool IsReadyStatus(const api::TrackerAuthStatus& status) const override { return trackerauth::IsReadyStatus(status); }

  // Changes meta in place. With no original language known, "Dubbed AAC 2.0" becomes "AAC 2.0".
  // Run it before RebuildReleaseName, or the name is built from the old audio text.
  Status ApplyRequestScopedAudioPolicy(api::PreparedMetadata* meta, api::Logger& logger,
                                       const config::Config& cfg) const override {
    return metadata::ApplyRequestScopedAudioPolicy(meta, logger, cfg);
  }
  // Writes ReleaseName from the current fields of meta, for example "Title 1995 BluRay AAC
  // 2.0-GRP", so every field change that should show in the name has to come first.
  Status RebuildReleaseName(api::PreparedMetadata* meta, api::Logger& logger) const override {
    return metadata::RebuildReleaseName(meta, logger);
  }
  // Answers for the requested trackers that the metadata's own tracker selection does not cover.
  // Keys of the result are trimmed, upper-case IDs, and a tracker without failures has no entry.
  // The metadata passed in is left unchanged.
  std::map<std::string, std::vector<api::RuleFailure>> RuleFailuresOfTrackersNotChecked(
      const Context& ctx, const std::vector<std::string>& trackers, const api::PreparedMetadata& meta,
      api::Logger& logger, const config::Config& cfg) const override {
    // The trackers the metadata resolves to, with removals and configured defaults taken into
    // account. IDs are trimmed and upper-cased here and below, because the sets are compared as
    // plain text.
    std::set<std::string> checked;
    for (const std::string& t : trackers::ResolveTrackersWithDefaults(meta.Trackers, meta.TrackersRemove, cfg, &logger)) {
      checked.insert(strings::ToUpper(strings::TrimSpace(t)));
    }
    // Keeps request order and drops blanks, repeats, unknown IDs and those already checked. If
    // checked holds PTP, a request for " blu ", "BLU", "NOPE" and "ptp" leaves just BLU: the
    // second is a repeat, the third is not in the catalog and the last is covered.
    std::vector<std::string> unchecked;
    for (const std::string& t : trackers) {
      std::string id = strings::ToUpper(strings::TrimSpace(t));
      if (!id.empty() && trackers::IsKnownTracker(id) && !checked.contains(id) &&
          std::ranges::find(unchecked, id) == unchecked.end()) {
        unchecked.push_back(std::move(id));
      }
    }
    // Leaves before the metadata is copied and the two passes are run for nothing.
    if (unchecked.empty()) return {};
    // The same two passes a refresh makes for these trackers, on a copy nothing is stored from.
    api::PreparedMetadata probe = meta;
    // The probe gets the unchecked trackers as its whole selection, so the rules judge these and
    // not the ones the metadata already had.
    probe.Trackers = unchecked;
    // The removal list belongs to the original selection and may name the very trackers asked
    // about here, which are still to be judged.
    probe.TrackersRemove.clear();
    // The audio policy comes first because the rules have to see the audio text it leaves behind.
    // The return type carries no error, so a failure of either pass gives an empty map, the same
    // answer as finding no rule failures.
    if (!metadata::ApplyRequestScopedAudioPolicy(&probe, logger, cfg)) return {};
    auto ruled = metadata::applyTrackerRules(ctx, cfg, &logger, nullptr, std::move(probe));
    if (!ruled) return {};
    std::map<std::string, std::vector<api::RuleFailure>> out;
    // The rule pass fills its own map, so its keys are normalized again and matched against the
    // request. The lists can be moved out because ruled is a local result that nobody reads
    // afterwards.
    for (auto& [tracker, failures] : ruled->TrackerRuleFailures) {
      std::string id = strings::ToUpper(strings::TrimSpace(tracker));
      if (!failures.empty() && std::ranges::find(unchecked, id) != unchecked.end()) out[id] = std::move(failures);
    }
    return out;
  }
  Result<std::string> RenderDescription(std::string_view bbcode) const override {
    return services::description::Render(bbcode);
  }
  // The flag is true only when the group tags are mixed and there is text to show; a notice of
  // blanks alone counts as none. The text is returned untrimmed.
  std::pair<std::string, bool> SeasonPackMixedGroupTagNotice(const api::PreparedMetadata& meta) const override {
    metadata::SeasonPackGroupTags tags = metadata::DetectSeasonPackGroupTags(meta);
    if (!tags.Mixed || strings::TrimSpace(tags.Notice).empty()) return {"", false};
    return {tags.Notice, true};
  }
  // Empty when no upload namer is found for the tracker, which callers must tell apart from a real
  // name.
  std::string TrackerUploadName(std::string_view tracker, const api::PreparedMetadata& meta,
                                const config::Config& cfg) const override {
    const trackers::UploadNamer* namer = trackers::AsUploadNamer(namers()->Lookup(tracker));
    if (!namer) return "";
    // Settings are stored under the normalized ID, so the lookup has to use the same form. A
    // tracker with no settings entry is named with a default TrackerConfig, so a preview does not
    // require it to be configured.
    auto tc = cfg.Trackers.Trackers.find(NormalizeTrackerID(tracker));
    return namer->UploadName(meta, tc == cfg.Trackers.Trackers.end() ? config::TrackerConfig{} : tc->second);
  }
  std::string DescriptionOverrideGroupForTracker(std::string_view tracker) const override {
    return trackers::DescriptionOverrideGroupForTracker(tracker);
  }
  Result<api::PreparedMetadata> PrepareDryRunInjectionTorrent(std::string_view dbPath, std::string_view tracker,
                                                              api::PreparedMetadata meta,
                                                              const config::TrackerConfig& tc) const override {
    return trackers::PrepareDryRunInjectionTorrent(dbPath, tracker, std::move(meta), tc);
  }

  // Copies the file system's records into the API's types in the order found. An error from the
  // listing is passed on as it is, and no partial listing is returned with it.
  Result<api::PlaylistListing> DiscoverPlaylists(const Context& ctx, const std::string& path) const override {
    POMEX_ASSIGN_OR_RETURN(filesystem::PlaylistListing found, filesystem::ListPlaylists(ctx, path));
    api::PlaylistListing out;
    out.Skipped = std::move(found.Skipped);
    out.FromBackup = std::move(found.FromBackup);
    out.EmptyClips = std::move(found.EmptyClips);
    out.Playlists.reserve(found.Playlists.size());
    for (const auto& p : found.Playlists) {
      api::PlaylistInfo info;
      info.File = p.File;
      info.Duration = p.Duration;
      // The braces fill the item by position, file and then size, so a change to the field order
      // of the API type must be followed here.
      for (const auto& item : p.Items) info.Items.push_back({item.File, item.Size});
      info.Score = p.Score;
      info.Edition = p.Edition;
      out.Playlists.push_back(std::move(info));
    }
    return out;
  }

  // The core has its own target type, so each result is moved across field by field with the order
  // kept. The braces are positional: host, usage scope, trackers.
  Result<std::vector<core::ImageUploadTarget>> NeededImageUploadTargetsForMetadataExcluding(
      const std::vector<std::string>& trackerIDs, std::string_view host, const std::vector<std::string>& excluded,
      const config::Config& cfg, const api::PreparedMetadata& meta) const override {
    POMEX_ASSIGN_OR_RETURN(
        std::vector<trackers::ImageUploadTarget> found,
        trackers::NeededImageUploadTargetsForMetadataExcluding(trackerIDs, host, excluded, cfg, meta));
    std::vector<core::ImageUploadTarget> out;
    out.reserve(found.size());
    for (auto& t : found) out.push_back({std::move(t.Host), std::move(t.UsageScope), std::move(t.Trackers)});
    return out;
  }
  std::string TrackerForOwnedImageHost(std::string_view host) const override {
    return imagehostpolicy::OwnerForHost(host);
  }
  std::vector<api::UploadedImageLink> UploadedLinksOf(const Error& err) const override {
    return imagehosting::UploadedLinksOf(err);
  }

 private:
  // The adapters, asked only for their names: made once, on the first preview that needs one.
  static const trackers::Registry* namers() {
    // A function-local static is initialized once even when several threads arrive together. If
    // the adapters cannot be made, a registry from trackers::NewRegistry is kept for the rest of
    // the process, and the failure is not retried.
    static const std::shared_ptr<trackers::Registry> registry = [] {
      Result<std::shared_ptr<trackers::Registry>> made = NewTrackerRegistry();
      return made ? *made : trackers::NewRegistry();
    }();
    return registry.get();
  }
};

// Has no members: whatever a service needs arrives as an argument, so one factory can serve
// several cores with different settings and repositories.
class defaultServiceFactory final : public core::ServiceFactory {
 public:
  Result<core::OpenedRepository> OpenRepository(const Context& ctx, const std::string& dbPath,
                                                const std::shared_ptr<api::Logger>& logger) override {
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<db::SQLiteRepository> repo, db::OpenWithLoggerContext(ctx, dbPath, logger));
    core::OpenedRepository out;
    out.repository = repo;
    // Both functions capture the concrete repository, which keeps it alive as long as either one
    // exists. Migration is handed back to the caller rather than run here, so opening and
    // migrating can fail separately.
    out.migrate = [repo](const Context& c) { return repo->MigrateContext(c); };
    out.close = [repo] { return repo->Close(); };
    return out;
  }

  // Only the SQLite repository holds the cookie store.
  Status MigrateLegacyCookies(const Context& ctx, const std::shared_ptr<api::MetadataRepository>& repo,
                              const std::string& dbPath, api::Logger& logger, const config::Config& cfg) override {
    auto sqlite = std::dynamic_pointer_cast<db::SQLiteRepository>(repo);
    // The cast also gives null for a null repo. Both cases count as having nothing to move and
    // report success, so a core over another repository still starts.
    if (!sqlite) return OkStatus();
    return migrateLegacyCookies(&ctx, sqlite->RawDB(), dbPath, logger, cfg);
  }

  // The unnamed string is ignored: the paths come from cfg.MainSettings.DBPath, so a caller that
  // wants another location has to change the settings.
  std::shared_ptr<api::MetadataService> NewMetadataService(const std::shared_ptr<api::MetadataRepository>& repo,
                                                           const std::string&,
                                                           const std::shared_ptr<api::Logger>& logger,
                                                           const config::Config& cfg) override {
    return metadata::NewService(repo,
                                {metadata::WithTagsPathFromDB(cfg.MainSettings.DBPath), metadata::WithLogger(logger),
                                 metadata::WithSRRDBPaths(cfg.MainSettings.DBPath), metadata::WithConfig(cfg),
                                 metadata::WithBDInfoService(NewBDInfoService(logger))});
  }
  std::shared_ptr<api::TorrentService> NewTorrentService(const std::shared_ptr<api::Logger>& logger,
                                                         const std::string& tmpRoot) override {
    return std::make_shared<torrent::Service>(logger, tmpRoot);
  }
  std::shared_ptr<api::ScreenshotService> NewScreenshotService(
      const config::Config& cfg, const std::shared_ptr<api::Logger>& logger, const std::string& tmpRoot,
      const std::shared_ptr<api::MetadataRepository>& repo) override {
    services::screenshots::ServiceOptions opts;
    // Gives the screenshot service the image host package's way of reading the host from a link,
    // so both derive the same key from the same URL.
    opts.HostKey = [](std::string_view url) { return services::imagehost::ExtractHost(url); };
    return services::screenshots::NewServiceWithRepo(cfg, logger, tmpRoot, repo, std::move(opts));
  }
  // Uses the same parts as the capability provider, but with a real folder and repository.
  std::shared_ptr<api::DVDMenuService> NewDVDMenuService(
      const std::shared_ptr<api::Logger>& logger, const std::string& tmpRoot,
      const std::shared_ptr<api::MetadataRepository>& repo) override {
    return services::dvdmenus::NewService(dvdMenuDependencies(logger, tmpRoot, repo));
  }
  std::shared_ptr<api::ImageHostingService> NewImageHostingService(const std::shared_ptr<api::Logger>& logger,
                                                                   const std::shared_ptr<api::MetadataRepository>& repo,
                                                                   const config::Config& cfg) override {
    return imagehosting::NewService(logger, repo, cfg);
  }
  Result<std::shared_ptr<api::TrackerService>> NewTrackerService(
      const std::shared_ptr<api::Logger>& logger, const std::shared_ptr<api::MetadataRepository>& repo,
      const std::shared_ptr<api::ImageHostingService>& images, const config::Config& cfg) override {
    // Made first, so a failure returns before any other part exists. This registry is separate
    // from the one namers() keeps, and the service receives it by move.
    POMEX_ASSIGN_OR_RETURN(std::shared_ptr<trackers::Registry> registry, NewTrackerRegistry());
    trackers::ServiceOptions opts;
    opts.Banned = trackers::NewBannedGroupChecker(cfg.MainSettings.DBPath);
    // The same renderer as RenderDescription, so text rendered for a tracker and text rendered for
    // the core follow the same rules.
    opts.Render = [](std::string_view bbcode) { return services::description::Render(bbcode); };
    opts.Assets = trackers::NewDescriptionAssetResolver();
    return std::shared_ptr<api::TrackerService>(
        trackers::NewServiceWithRegistryAndImages(cfg, logger, repo, std::move(registry), images, std::move(opts)));
  }
  std::shared_ptr<api::ClientService> NewClientService(const config::Config& cfg,
                                                       const std::shared_ptr<api::Logger>& logger) override {
    return clients::NewService(cfg, logger);
  }
  // Built with the core's logger. A core made from NewCoreOptions already has its validator and
  // keeps that one.
  std::shared_ptr<api::FilesystemService> NewFilesystemService(const std::shared_ptr<api::Logger>& logger) override {
    return filesystem::NewValidatorWithLogger(logger);
  }
  std::shared_ptr<api::DupeService> NewDupeService(const std::shared_ptr<api::Logger>& logger,
                                                   const config::Config& cfg) override {
    return trackers::dupechecking::NewService(logger, cfg);
  }
  std::shared_ptr<api::TrackerAuthService> NewTrackerAuthService(const config::Config& cfg,
                                                                 const std::shared_ptr<api::Logger>& logger) override {
    // The namespace is needed: inside the class the plain name finds this method itself, which
    // would then call itself without end.
    return guishared::NewTrackerAuthService(cfg, logger);
  }

  std::shared_ptr<const core::PackageFunctions> Functions() override { return NewPackageFunctions(); }
};

}  // namespace

std::shared_ptr<core::ServiceFactory> NewServiceFactory() {
  // Runs on each call here and again in NewTrackerAuthService, since either may come first, so
  // registering the homes has to tolerate repetition.
  RegisterTrackerHomes();
  // The per-tracker rule sets live above the framework; installed before any core evaluates.
  static const bool rulesInstalled = [] {
    // The lookup is process-wide and set once, however many factories are made.
    // NewPackageFunctions does not set it, so a caller that asks the function table for rule
    // failures needs a factory to have been made first.
    trackers::SetRuleSetLookup(&trackers::impl::unit3d::additional::RulesFor);
    return true;
  }();
  (void)rulesInstalled;
  return std::make_shared<defaultServiceFactory>();
}

std::shared_ptr<api::DVDMenuCapabilityProvider> NewDVDMenuCapabilityProvider(std::shared_ptr<api::Logger> logger) {
  // The empty folder and null repository suffice because the wrapper passes on only the capability
  // question. The null repository also leaves the lifecycle part null.
  return std::make_shared<dvdMenuCapabilityOnly>(
      services::dvdmenus::NewService(dvdMenuDependencies(logger, std::string(), nullptr)));
}

std::shared_ptr<const core::PackageFunctions> NewPackageFunctions() {
  // Created on first use and shared by every caller, the factory included.
  static const auto functions = std::make_shared<const defaultPackageFunctions>();
  return functions;
}

std::shared_ptr<trackerauth::Service> NewTrackerAuthService(const config::Config& cfg,
                                                            std::shared_ptr<api::Logger> logger) {
  // Has to precede NewService. Calling it here lets the account service be built without a service
  // factory.
  RegisterTrackerHomes();
  // The homes have registered every account's spec and login by now.
  return trackerauth::NewService(cfg, std::move(logger));
}

// The caller keeps responsibility for a repository it passes in: a core does not own it, and
// closing the core leaves it open for others. With a null repo the core opens its own through the
// factory. The logger may be null.
core::CoreOptions NewCoreOptions(const config::Config& cfg, std::shared_ptr<api::Logger> logger,
                                 std::shared_ptr<db::SQLiteRepository> repo, bool skipCookieMigration) {
  core::CoreOptions opts;
  opts.Config = core::ConfigFrom(cfg);
  opts.Logger = std::move(logger);
  // Only the path checks are given, silent; the core builds every other service itself.
  opts.Services.Filesystem = filesystem::NewValidator();
  opts.Repository = std::move(repo);
  opts.SkipCookieMigration = skipCookieMigration;
  opts.Factory = NewServiceFactory();
  return opts;
}

}  // namespace pomex::guishared
