#include "trackers/impl/unit3d/upload_files.h"

#include <algorithm>
#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "pathutil/pathutil.h"
#include "trackers/impl/commonhttp/artifacts.h"
#include "trackers/impl/unit3d/ids_facts.h"
#include "trackers/release_texts.h"

namespace pomex::trackers::impl::unit3d {

namespace fs = std::filesystem;

namespace {

// Report texts and torrent or NFO files are read whole, never past this.
constexpr size_t kMaxUploadFileBytes = commonhttp::kMaxOptionalFileBytes;
constexpr std::string_view kTorrentExtension = ".torrent";
constexpr std::string_view kNFOExtension = ".nfo";

// The text from the last "." of the final element, "/" and "\" both separating elements.
std::string extensionOf(std::string_view path) {
  size_t sep = path.find_last_of("/\\");
  std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(name.substr(dot));
}

std::string baseName(std::string_view path) { return pathutil::Base(path); }

Result<std::string> releaseWorkingFolder(std::string_view dbPath, const api::PreparedMetadata& meta) {
  auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName);
  if (!tmp) return Unexpected(tmp.error());
  auto folder = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!folder) return Unexpected(folder.error());
  return folder->Path;
}

}  // namespace

bool existsFile(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::file_status st = fs::status(fs::path(std::string(path)), ec);
  return !ec && fs::exists(st) && !fs::is_directory(st);
}

Result<std::string> readTextFile(std::string_view path) {
  std::string_view p = strings::TrimSpace(path);
  if (p.empty()) return std::string();
  auto data = files::ReadFile(std::string(p), kMaxUploadFileBytes);
  if (!data) return Unexpected(Errorf("trackers: UNIT3D read text file: %w", data.error()));
  return std::move(*data);
}

Result<unit3DMediaTexts> loadUnit3DMedia(std::string_view dbPath, api::Logger& log, const api::PreparedMetadata& meta) {
  unit3DMediaTexts out;
  if (isDiscType(meta.DiscType)) {
    log.Debugf("trackers: loading BDInfo for disc type: %s", meta.DiscType);
    auto bd = ReadBDInfo(dbPath, meta);
    if (!bd) {
      log.Warnf("trackers: unit3d bdinfo read failed: %v", bd.error());
    } else {
      out.bdinfo = std::move(*bd);
      if (!out.bdinfo.empty()) log.Tracef("trackers: loaded BDInfo (%d bytes)", static_cast<int64_t>(out.bdinfo.size()));
    }
  }
  if (!out.bdinfo.empty()) return out;
  log.Debugf("trackers: loading DarodIrar from: %s", baseName(meta.DarodIrarTextPath));
  auto text = readTextFile(meta.DarodIrarTextPath);
  if (!text) {
    log.Errorf("trackers: failed to read DarodIrar: %v", text.error());
    return Unexpected(Errorf("trackers: unit3d darodirar: %w", text.error()));
  }
  if (text->empty()) {
    Error err = errors::New("trackers: DarodIrar is empty");
    log.Errorf("trackers: unit3d darodirar load failed: %v", err);
    return Unexpected(err);
  }
  log.Tracef("trackers: loaded DarodIrar (%d bytes)", static_cast<int64_t>(text->size()));
  out.darodirar = std::move(*text);
  return out;
}

Result<std::string> torrentPathFromTemp(std::string_view tmpRoot, const api::PreparedMetadata& meta) {
  auto folder = paths::ReleaseTempDir(tmpRoot, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("trackers: %w", folder.error()));
  return (fs::path(folder->Path) / (folder->Base + std::string(kTorrentExtension))).string();
}

Result<std::string> resolveTorrentPath(std::string_view dbPath, api::Logger& log, const api::PreparedMetadata& meta) {
  log.Tracef("trackers: attempting to resolve torrent file path");
  const std::string* candidates[] = {&meta.TorrentPath, &meta.ClientTorrentPath, &meta.SourcePath};
  for (size_t i = 0; i < std::size(candidates); ++i) {
    std::string c(strings::TrimSpace(*candidates[i]));
    if (c.empty() || !strings::EqualFold(extensionOf(c), kTorrentExtension)) continue;
    log.Tracef("trackers: checking candidate %d: %s", static_cast<int64_t>(i + 1), baseName(c));
    if (existsFile(c)) {
      log.Debugf("trackers: resolved torrent path: %s", c);
      return c;
    }
  }
  if (!strings::TrimSpace(dbPath).empty() && !strings::TrimSpace(meta.SourcePath).empty()) {
    log.Tracef("trackers: checking temp directory for torrent file");
    if (auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName)) {
      if (auto path = torrentPathFromTemp(*tmp, meta)) {
        log.Tracef("trackers: checking temp path: %s", *path);
        if (existsFile(*path)) {
          log.Debugf("trackers: resolved torrent path from temp: %s", *path);
          return *path;
        }
      }
    }
  }
  Error err = errors::New("trackers: unit3d torrent file not found");
  log.Errorf("trackers: unit3d torrent resolution failed: %v", err);
  return Unexpected(err);
}

std::string resolveNFOPath(std::string_view dbPath, const api::PreparedMetadata& meta) {
  std::string scene(strings::TrimSpace(meta.SceneNFOPath));
  if (!scene.empty() && existsFile(scene)) return scene;
  if (strings::TrimSpace(dbPath).empty()) return "";
  auto folder = releaseWorkingFolder(dbPath, meta);
  if (!folder) return "";
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeErr;
    if (it->is_directory(typeErr)) continue;
    std::string name = it->path().filename().string();
    if (strings::HasSuffix(strings::ToLower(name), kNFOExtension)) names.push_back(std::move(name));
  }
  if (ec || names.empty()) return "";
  std::sort(names.begin(), names.end());
  return (fs::path(*folder) / names.front()).string();
}

namespace {

commonhttp::FileField filePart(std::string_view field, std::string_view path) {
  return {std::string(field), fs::path(std::string(path)).filename().string(), std::string(path), "", ""};
}

}  // namespace

Result<std::vector<commonhttp::FileField>> buildUnit3DUploadFiles(api::Logger& log, const UploadRequest& req) {
  const std::string& dbPath = req.AppConfig.MainSettings.DBPath;
  auto torrent = resolveTorrentPath(dbPath, log, req.Meta);
  if (!torrent) {
    log.Errorf("trackers: failed to resolve torrent path: %v", torrent.error());
    return Unexpected(torrent.error());
  }
  std::vector<commonhttp::FileField> files;
  log.Debugf("trackers: attaching torrent file: %s", baseName(*torrent));
  files.push_back(filePart("torrent", *torrent));
  if (std::string nfo = resolveNFOPath(dbPath, req.Meta); !nfo.empty()) {
    log.Debugf("trackers: attaching NFO file: %s", baseName(nfo));
    files.push_back(filePart("nfo", nfo));
  } else {
    log.Tracef("trackers: no NFO file found");
  }
  return files;
}

}  // namespace pomex::trackers::impl::unit3d
