// Blu-ray playlist choices and description overrides.
#include <algorithm>
#include <filesystem>
#include <mutex>

#include "base/error.h"
#include "base/format.h"
#include "base/strings.h"
#include "core/cleanup_internal.h"
#include "core/core.h"
#include "core/errors_internal.h"
#include "core/history.h"
#include "core/tracker_names_internal.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"

namespace pomex::core {

namespace fs = std::filesystem;

// The playlist storage key: the lexically cleaned path. On Linux a backslash is a file-name
// character, so it is kept as it is.
std::string playlistSelectionKey(std::string_view path) {
  std::string cleaned = std::filesystem::path(std::string(path)).lexically_normal().string();
  while (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  return cleaned.empty() ? "." : cleaned;
}

Result<api::PlaylistListing> Core::DiscoverPlaylists(const Context& ctx, std::string sourcePath) {
  if (ctx.Done()) return Unexpected(Errorf("core: discover playlists canceled: %w", ctx.Err()));
  if (strings::TrimSpace(sourcePath).empty()) return Unexpected(ErrInvalidInput);
  log().Debugf("core: discovering playlists in %q", sourcePath);
  auto found = fn().DiscoverPlaylists(ctx, sourcePath);
  if (!found) {
    log().Warnf("core: discover playlists failed: %v", found.error());
    return Unexpected(wrapCoreError(found.error()));
  }
  api::PlaylistListing out = std::move(*found);
  log().Infof("core: discovered %d playlists", static_cast<int64_t>(out.Playlists.size()));
  for (const std::string& note : out.Skipped) log().Warnf("core: %s", note);
  for (const std::string& note : out.FromBackup) log().Infof("core: %s", note);
  for (const std::string& note : out.EmptyClips) log().Warnf("core: %s", note);
  return out;
}

Status Core::SavePlaylistSelection(const Context& ctx, std::string sourcePath, std::vector<std::string> playlists,
                                   bool useAll) {
  if (ctx.Done()) return Unexpected(Errorf("core: save playlist selection canceled: %w", ctx.Err()));
  if (strings::TrimSpace(sourcePath).empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("core: repository not initialized"));
  std::string key = playlistSelectionKey(sourcePath);
  log().Debugf("core: saving playlist selection for %q (normalized: %q): %d playlists, useAll=%v", sourcePath, key,
               static_cast<int64_t>(playlists.size()), useAll);
  // A choice that differs from the one stored: the frames and the final choice made of the
  // other playlists go, so that no description sends an image of a playlist no longer chosen.
  // The image hosts' links stay: a link is of its picture's bytes, and a frame captured again
  // with the same bytes (the playlist chosen again) is the picture the host already holds.
  bool changed = false;
  if (auto before = repo_->GetPlaylistSelection(ctx, key); before) {
    std::vector<std::string> was = before->SelectedPlaylists, now = playlists;
    std::ranges::sort(was);
    std::ranges::sort(now);
    changed = was != now || before->UseAll != useAll;
  }
  if (auto st = repo_->SavePlaylistSelection(ctx, key, playlists, useAll); !st) {
    log().Warnf("core: save playlist selection failed: %v", st.error());
    return Unexpected(wrapCoreError(st.error()));
  }
  log().Infof("core: playlist selection saved for %q", key);
  if (changed) forgetDiscMedia(ctx, key);
  forgetPreparedDisc(key);
  return OkStatus();
}

void Core::forgetDiscMedia(const Context& ctx, const std::string& selectionPath) {
  std::vector<std::string> releases = {selectionPath};
  const fs::path path(selectionPath);
  if (strings::ToUpper(path.filename().string()) == "BDMV" && path.has_parent_path()) {
    releases.push_back(path.parent_path().string());
  }
  for (const std::string& r : releases) {
    // The description's image slots of our own frames go too; images taken from a site's own
    // description are not of a playlist and stay.
    if (auto slots = repo_->ListScreenshotSlotsByPath(ctx, r); slots && !slots->empty()) {
      std::vector<api::ScreenshotSlot> kept;
      for (const auto& s : *slots) {
        if (s.FromDescription) kept.push_back(s);
      }
      if (kept.size() != slots->size()) {
        if (auto st = repo_->ReplaceScreenshotSlots(ctx, r, kept); !st) {
          log().Warnf("core: drop image slots of another playlist failed: %v", st.error());
        }
      }
    }
    if (auto finals = repo_->ListFinalSelections(ctx, r); finals) {
      for (const auto& f : *finals) (void)repo_->DeleteFinalSelection(ctx, f.ImagePath);
    }
    if (auto shots = repo_->ListScreenshotsByPath(ctx, r); shots) {
      for (const auto& s : *shots) {
        if (auto st = repo_->DeleteScreenshot(ctx, s.ImagePath); !st) {
          log().Warnf("core: drop screenshot of another playlist failed: %v", st.error());
        }
      }
    }
  }
}

void Core::forgetPreparedDisc(const std::string& selectionPath) {
  std::vector<std::string> releases = {selectionPath};
  const fs::path path(selectionPath);
  if (strings::ToUpper(path.filename().string()) == "BDMV" && path.has_parent_path()) {
    releases.push_back(path.parent_path().string());
  }
  {
    std::unique_lock lock(dupeMu_);
    std::erase_if(dupeCache_, [&](const auto& entry) {
      const std::string cleaned = pathutil::Clean(entry.first);
      return std::ranges::any_of(releases, [&](const std::string& r) { return pathutil::Clean(r) == cleaned; });
    });
  }
  // The reports of a disc are kept once made: made before this choice, they describe the folder
  // itself or other clips.
  auto tmpRoot = mediaTmpRoot();
  if (!tmpRoot) return;
  for (const std::string& r : releases) {
    auto folder = paths::ReleaseTempPath(*tmpRoot, r, api::PreparedMetadata{});
    if (!folder) continue;
    for (std::string_view name : {paths::kMediaTextReportName, paths::kMediaJSONReportName}) {
      auto removed = removeIfWithinRoot(*tmpRoot, *folder + "/" + std::string(name), false);
      if (!removed) log().Warnf("core: drop stale media report failed: %v", removed.error());
    }
  }
}

Result<api::PlaylistSelection> Core::LoadPlaylistSelection(const Context& ctx, std::string sourcePath) {
  if (ctx.Done()) return Unexpected(Errorf("core: load playlist selection canceled: %w", ctx.Err()));
  if (strings::TrimSpace(sourcePath).empty()) return Unexpected(ErrInvalidInput);
  if (!repo_) return Unexpected(errors::New("core: repository not initialized"));
  std::string key = playlistSelectionKey(sourcePath);
  log().Debugf("core: loading playlist selection source=%q normalized=%q", sourcePath, key);
  auto sel = repo_->GetPlaylistSelection(ctx, key);
  if (sel) {
    log().Debugf("core: playlist selection decision=loaded source=%q playlists=%d use_all=%v", sourcePath,
                 static_cast<int64_t>(sel->SelectedPlaylists.size()), sel->UseAll);
    return sel;
  }
  if (errors::Is(sel.error(), ErrNotFound)) {
    log().Debugf("core: playlist selection decision=not_found source=%q", sourcePath);
    return Unexpected(ErrNotFound);
  }
  log().Warnf("core: load playlist selection failed: %v", sel.error());
  return Unexpected(wrapCoreError(sel.error()));
}

Result<std::string> Core::RenderDescription(const Context& ctx, std::string bbcode) {
  if (ctx.Done()) return Unexpected(Errorf("core: render description canceled: %w", ctx.Err()));
  auto html = fn().RenderDescription(bbcode);
  if (!html) return Unexpected(wrapCoreError(html.error()));
  return std::move(*html);
}

Result<api::DescriptionBuilderGroup> Core::SaveDescriptionOverride(const Context& ctx, api::Request req,
                                                                   std::string description) {
  if (req.Paths.empty()) return Unexpected(ErrInvalidInput);
  if (!services_.Filesystem) return Unexpected(errors::New("core: filesystem service not configured"));
  if (!repo_) return Unexpected(errors::New("core: repository not configured"));
  auto valid = services_.Filesystem->ValidatePaths(ctx, req.Paths);
  if (!valid) return Unexpected(wrapCoreError(valid.error()));
  for (const auto& p : *valid) {
    if (p != valid->front()) return Unexpected(ErrInvalidInput);
  }
  if (valid->empty()) return Unexpected(ErrInvalidInput);
  const std::string path = valid->front();
  std::string text(strings::TrimSpace(description));
  std::string group(strings::TrimSpace(req.DescriptionOverrideGroup));
  api::DescriptionBuilderGroup out;
  out.GroupKey = normalizeDescriptionBuilderGroupKey(group, req.Trackers);
  out.Trackers = req.Trackers;
  if (!text.empty()) {
    // Rendered before the save, so a failure leaves nothing half done.
    auto html = fn().RenderDescription(text);
    if (!html) return Unexpected(wrapCoreError(html.error()));
    api::DescriptionOverride o;
    o.SourcePath = path;
    o.GroupKey = group;
    o.Description = text;
    o.UpdatedAt = Time::Now().UTC();
    // Kept with the trackers it is saved for: it is used only for a group serving just those.
    o.Trackers = descriptionEditTrackers(req.Trackers);
    if (auto st = repo_->SaveDescriptionOverride(ctx, o); !st) return Unexpected(wrapCoreError(st.error()));
    if (auto st = removeEarlierDescriptionEdits(ctx, *repo_, path, o.Trackers, fn()); !st) {
      return Unexpected(wrapCoreError(st.error()));
    }
    dropCachedDescriptionGroups(path);
    forgetDroppedDescriptionEdits(ctx, path);
    out.RawDescription = text;
    out.RawDescriptionHTML = std::move(*html);
    out.HasOverride = true;
    return out;
  }
  if (auto st = repo_->DeleteDescriptionOverride(ctx, path, group, descriptionEditTrackers(req.Trackers)); !st) {
    return Unexpected(wrapCoreError(st.error()));
  }
  if (auto st = removeEarlierDescriptionEdits(ctx, *repo_, path, req.Trackers, fn()); !st) {
    return Unexpected(wrapCoreError(st.error()));
  }
  // Groups built while the edit was stored would carry it on after the reset.
  dropCachedDescriptionGroups(path);
  forgetDroppedDescriptionEdits(ctx, path);
  api::Request one = req;
  one.Paths = {path};
  auto rebuilt = FetchDescriptionBuilderGroupPreview(ctx, one);
  if (!rebuilt) {
    if (errors::Is(rebuilt.error(), ErrNotFound)) return out;
    return Unexpected(rebuilt.error());
  }
  return std::move(*rebuilt);
}

}  // namespace pomex::core
