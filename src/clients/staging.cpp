// Link staging: the injected torrent's own layout rebuilt inside a per-tracker folder of one of
// the client's linked folders, so that qBittorrent seeds the release's bytes from there.
#include <sys/stat.h>

#include <filesystem>

#include "base/strings.h"
#include "clients/internal.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"

namespace pomex::clients::internal {

namespace fs = std::filesystem;

namespace {

// The file system holding path (or its nearest existing folder): Linux's "volume".
std::optional<dev_t> volumeOf(const std::string& path) {
  fs::path p(path);
  while (true) {
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) return st.st_dev;
    // The walk ends at the root, which is its own parent, or at a relative name without a parent.
    // Without this test a path of which nothing exists would loop forever.
    if (!p.has_parent_path() || p.parent_path() == p) return std::nullopt;
    p = p.parent_path();
  }
}

// The order of the settings is kept, since it decides which linked folder is tried first.
std::vector<std::string> nonEmptyClientPaths(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const std::string& s : in) {
    std::string t(strings::TrimSpace(s));
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

// The name comes from the tracker's LinkDirName, then from its key in the settings, then from the
// trimmed tracker text itself. Nothing is checked here, so the result has to pass through
// sanitizeTrackerLinkDirName before it is joined to a folder.
std::string trackerLinkDirName(const config::Config& cfg, std::string_view tracker) {
  std::string id(strings::TrimSpace(tracker));
  if (id.empty()) return "UNKNOWN";
  std::string key;
  if (const config::TrackerConfig* t = trackerConfig(cfg, id, &key)) {
    std::string name(strings::TrimSpace(t->LinkDirName));
    return name.empty() ? std::string(strings::TrimSpace(key)) : name;
  }
  return id;
}

// Picks the path whose volume the linked folders are compared with; the links themselves are made
// from the plan's own files. A single listed file wins if it exists and is no directory, otherwise
// SourcePath is used, and it must exist.
Result<std::string> sourcePathForLinking(const api::PreparedMetadata& meta) {
  if (meta.FileList.size() == 1) {
    std::string f(strings::TrimSpace(meta.FileList[0]));
    std::error_code ec;
    if (!f.empty() && fs::exists(f, ec) && !fs::is_directory(f, ec)) return absLocalPath("linking candidate", f);
  }
  std::string src(strings::TrimSpace(meta.SourcePath));
  if (src.empty()) return Unexpected(ErrInvalidInput);
  struct stat st {};
  if (::stat(src.c_str(), &st) != 0) {
    // Both codes mean that the path is not there and become ErrNotFound. Other failures, such as a
    // denied permission, keep the system's own words.
    if (errno == ENOENT || errno == ENOTDIR) return Unexpected(ErrNotFound);
    return Unexpected(Errorf("stat linking source: %w", errors::New(std::strerror(errno))));
  }
  return absLocalPath("linking source", src);
}

}  // namespace

// Accepts only a name that stays one folder below the linked folder. Absolute, drive and UNC forms
// are refused first; the cleaned form is then checked for separators and dot names, and that same
// form is returned, so what was checked is what gets joined.
Result<std::string> sanitizeTrackerLinkDirName(std::string_view name) {
  std::string n(strings::TrimSpace(name));
  bool drive = n.size() >= 2 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':';
  if (n.empty() || n[0] == '/' || drive || strings::HasPrefix(n, "\\\\")) return Unexpected(ErrInvalidInput);
  std::string clean = pathutil::Clean(n);
  if (clean == "." || clean == ".." || strings::ContainsAny(clean, "/\\")) return Unexpected(ErrInvalidInput);
  return clean;
}

// Orders the folders by whether they share the source's volume. With the source on volume 1 and
// folders A (2), B (1) and C (2), symlink mode gets B, A, C, while hardlink and reflink get B
// alone.
Result<std::vector<std::string>> linkedFolderCandidates(const std::string& source, const std::vector<std::string>& folders,
                                                        std::string_view mode) {
  std::vector<std::string> list = nonEmptyClientPaths(folders);
  if (list.empty()) return Unexpected(ErrInvalidInput);
  POMEX_ASSIGN_OR_RETURN(std::string src, absLocalPath("linking source", source));
  std::optional<dev_t> srcDev = volumeOf(src);
  std::vector<std::pair<std::string, bool>> abs;
  for (const std::string& f : list) {
    Result<std::string> a = absLocalPath("linked folder", f);
    if (!a) continue;
    std::optional<dev_t> d = volumeOf(*a);
    // A volume that cannot be determined, of the source or of the folder, counts as a different
    // one, so hardlink and reflink never rely on a guess.
    abs.emplace_back(*a, srcDev && d && *d == *srcDev);
  }
  if (abs.empty()) return Unexpected(ErrInvalidInput);
  std::vector<std::string> out;
  auto addOnce = [&](const std::string& p) {
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  };
  for (const auto& [p, same] : abs) {
    if (same) addOnce(p);
  }
  // Neither a hard link nor a reflink can cross file systems, so folders on other volumes are no
  // candidates, and having none left is an error rather than an empty list.
  if (mode == kModeHardlink || mode == kModeReflink) {
    if (out.empty()) return Unexpected(ErrNotFound);
    return out;
  }
  // This pass goes over all folders again; addOnce drops those the first pass already placed in
  // front.
  for (const auto& [p, _] : abs) addOnce(p);
  return out;
}

// Undoes one staging: the destination goes first, then the tracker folder if this staging created
// it and nothing else is left in it. Something already gone counts as done, so running it twice
// does no harm.
Status linkStagingCleanup::Run() const {
  POMEX_ASSIGN_OR_RETURN(std::string tdir, absLocalPath("link staging tracker dir", TrackerDir));
  POMEX_ASSIGN_OR_RETURN(std::string dest, absLocalPath("link staging destination", Dest));
  // The destination must lie strictly below the tracker folder. If the two were equal, remove_all
  // would also take every other release staged for that tracker.
  if (!pathutil::IsWithinRoot(tdir, dest) || pathutil::SamePath(tdir, dest)) {
    return Unexpected(Errorf("link staging cleanup destination escapes tracker dir: %w", ErrInvalidInput));
  }
  std::error_code ec;
  // The link itself is examined, not its target, so a staged symlink whose target has vanished is
  // still found and removed.
  fs::file_status st = fs::symlink_status(dest, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return Unexpected(Errorf("stat staged destination: %w", errors::New(ec.message())));
  if (!ec && st.type() != fs::file_type::not_found) {
    fs::remove_all(dest, ec);
    if (ec) return Unexpected(Errorf("remove staged destination: %w", errors::New(ec.message())));
  }
  if (RemoveTrackerDir) {
    fs::directory_iterator it(tdir, ec);
    if (ec) {
      if (ec == std::errc::no_such_file_or_directory) return OkStatus();
      return Unexpected(Errorf("list staged tracker dir: %w", errors::New(ec.message())));
    }
    // Another release may have been staged here since, so the folder goes only when it is empty.
    if (it == fs::directory_iterator()) {
      fs::remove(tdir, ec);
      if (ec && ec != std::errc::no_such_file_or_directory) {
        return Unexpected(Errorf("remove staged tracker dir: %w", errors::New(ec.message())));
      }
    }
  }
  return OkStatus();
}

// There are three outcomes: a linked result with the save path for qBittorrent, a default result
// that leaves the torrent on its original path, or an error that ends the staging. The linked
// folders are tried in order and the first one where the whole plan can be built wins.
Result<linkStagingResult> prepareLinkStaging(const Context& ctx, const config::Config& cfg, api::Logger& log,
                                             const std::string& name, const config::TorrentClientConfig& client,
                                             const api::PreparedMetadata& meta, const api::TorrentResult& torrent) {
  std::string mode = client.LinkingMode();
  if (mode.empty()) {
    log.Tracef("clients: %s link staging disabled", name);
    return linkStagingResult{};
  }
  // This has to come before the folders are chosen, because linkedFolderCandidates treats any mode
  // other than hardlink and reflink like symlink.
  if (mode != kModeSymlink && mode != kModeHardlink && mode != kModeReflink) {
    return Unexpected(errors::New(Sprintf("clients: %s linking must be symlink, hardlink, reflink, or empty", name)));
  }
  Result<std::string> source = sourcePathForLinking(meta);
  if (!source) return Unexpected(Errorf("clients: %s linking source: %w", name, source.error()));
  Result<std::vector<std::string>> folders = linkedFolderCandidates(*source, client.LinkedFolder, mode);
  if (!folders) return Unexpected(Errorf("clients: %s linking target: %w", name, folders.error()));
  std::string tracker(strings::TrimSpace(torrent.Tracker));
  Result<std::string> dirName = sanitizeTrackerLinkDirName(trackerLinkDirName(cfg, tracker));
  if (!dirName) {
    return Unexpected(Errorf("clients: %s invalid link staging directory for tracker %q: %w", name, tracker, dirName.error()));
  }
  std::string torrentFile(strings::TrimSpace(torrent.Path));
  // Fallback counts only from here on: a bad mode, source, linked folder or tracker folder name
  // above is an error even when fallback is allowed.
  bool fallback = client.FallbackAllowed();
  if (torrentFile.empty()) {
    if (!fallback) {
      return Unexpected(errors::New(Sprintf(
          "clients: %s cannot validate %s staging for URL-only torrent; provide a torrent file or enable allow_fallback for this client",
          name, mode)));
    }
    log.Warnf("clients: URL-only linked injection cannot inspect torrent layout client=%s tracker=%s mode=%s decision=original-path-fallback",
              name, tracker, mode);
    return linkStagingResult{};
  }
  log.Debugf("clients: inspecting injected torrent layout client=%s tracker=%s mode=%s", name, tracker, mode);
  Result<torrentLinkPlan> plan = buildTorrentLinkPlan(ctx, torrentFile, meta);
  if (!plan) {
    // An ended context is never turned into a fallback, or a canceled injection would carry on
    // with the original path.
    if (ctx.Err() || !fallback) {
      return Unexpected(Errorf("clients: %s plan %s staging from injected torrent: %w", name, mode, plan.error()));
    }
    log.Warnf("clients: injected torrent layout validation failed client=%s tracker=%s mode=%s decision=original-path-fallback reason=%s",
              name, tracker, mode, redaction::RedactValue(plan.error().Message()));
    return linkStagingResult{};
  }
  log.Debugf("clients: injected torrent layout ready client=%s tracker=%s root=%q files=%d padding_files=%d multi_file=%t", name,
             tracker, plan->root, int64_t(plan->files.size()), plan->paddingFiles, plan->multiFile);
  for (const torrentLinkFile& f : plan->files) {
    log.Tracef("clients: injected torrent file mapped client=%s tracker=%s match=%s source=%s destination=%s", name, tracker,
               f.match, f.sourcePath, f.destRel);
  }
  // Without mapping pairs the client is taken to see the same paths as this process. With them, a
  // folder is usable only if its tracker folder lies under one of the local roots.
  bool mapping = !pathMappingPairs(client.LocalPath, client.RemotePath).empty();
  bool anyMatched = false;
  // Holds the latest failure only. There is at least one folder and each failing turn sets it, so
  // it is filled whenever the loop runs to its end.
  Error last;
  for (const std::string& folder : *folders) {
    std::string tdir = (fs::path(folder) / *dirName).string();
    if (!pathutil::IsWithinRoot(folder, tdir)) {
      last = Errorf("clients: %s link staging directory escapes target: %w", name, ErrInvalidInput);
      continue;
    }
    // The links are created under the local tdir, while saveBase is that folder as the client sees
    // it; the two differ only when a mapping matched.
    std::string saveBase = tdir, state = "not-configured";
    if (mapping) {
      std::optional<std::string> remote = mappedRemotePath(tdir, client.LocalPath, client.RemotePath);
      if (!remote) {
        log.Debugf("clients: linked torrent path mapping skipped client=%s tracker=%s mode=%s state=no-local-root-match tracker_dir=%s",
                   name, tracker, mode, tdir);
        last = Errorf("clients: %s linked staging path is outside configured local_path roots: %w", name, ErrInvalidInput);
        continue;
      }
      state = "matched";
      log.Debugf("clients: linked torrent path mapping ready client=%s tracker=%s mode=%s state=%s local=%s remote=%s", name,
                 tracker, mode, state, tdir, *remote);
      anyMatched = true;
      saveBase = *remote;
    }
    // Must be asked before create_directories, after which the folder exists in any case. The
    // answer decides about the mode and about whether a cleanup may remove the folder.
    Result<bool> trackerExisted = pathExists(tdir);
    if (!trackerExisted) {
      last = Errorf("clients: %s stat link staging directory: %w", name, trackerExisted.error());
      continue;
    }
    std::error_code ec;
    fs::create_directories(tdir, ec);
    if (ec) {
      last = Errorf("clients: %s create link target: %w", name, errors::New(ec.message()));
      continue;
    }
    // The mode create_directories gives depends on the umask, so a new folder gets its mode
    // explicitly; one that was already there keeps its own.
    if (!*trackerExisted) ::chmod(tdir.c_str(), kStagingDirMode);
    std::string dest = (fs::path(tdir) / plan->root).string();
    if (!pathutil::IsWithinRoot(tdir, dest)) {
      last = Errorf("clients: %s link destination escapes target: %w", name, ErrInvalidInput);
      continue;
    }
    // A destination from before this call may already be seeding, so it is never offered for
    // cleanup, neither after a failure below nor in the result.
    Result<bool> destExisted = pathExists(dest);
    if (!destExisted) {
      last = Errorf("clients: %s stat link destination: %w", name, destExisted.error());
      continue;
    }
    Status made = createTorrentLinkPlan(ctx, tdir, mode, *plan);
    if (made) {
      linkStagingResult out;
      out.SavePath = qbitSavePath(saveBase);
      out.Linked = out.LayoutValidated = true;
      out.Files = static_cast<int64_t>(plan->files.size());
      if (!*destExisted) out.Cleanup = linkStagingCleanup{tdir, dest, !*trackerExisted};
      log.Infof("clients: linked torrent staging ready client=%s tracker=%s mode=%s files=%d layout_validated=%t path_mapping=%s save_path=%s",
                name, tracker, mode, out.Files, true, state, out.SavePath);
      return out;
    }
    // A failed attempt can leave part of the layout behind; it is removed before the next folder
    // is tried. A failing cleanup is only logged, so that the link error stays the one reported.
    if (!*destExisted) {
      if (Status c = linkStagingCleanup{tdir, dest, !*trackerExisted}.Run(); !c) {
        log.Warnf("clients: %s cleanup failed after staged link error target=%s: %v", name, folder, c.error());
      }
    }
    last = Errorf("clients: %s %s target %s: %w", name, mode, folder, made.error());
    // Comes after the cleanup but before the next folder and the fallback, so a canceled injection
    // leaves nothing new behind and goes no further.
    if (ctx.Err()) return Unexpected(last);
  }
  // Fallback is open if no mapping is set or at least one folder matched it. With a mapping and
  // two folders both outside the local roots, the staging fails even when fallback is allowed.
  if (!mapping || anyMatched) {
    if (fallback) {
      log.Warnf("clients: %s %s failed for %s, falling back to original qbit path: %v", name, mode, *source, last);
      return linkStagingResult{};
    }
    return Unexpected(last);
  }
  log.Warnf("clients: linked torrent path mapping blocked client=%s tracker=%s mode=%s decision=abort reason=no-local-root-match",
            name, tracker, mode);
  return Unexpected(last);
}

}  // namespace pomex::clients::internal
