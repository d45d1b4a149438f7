// Local paths turned into the paths a client sees through the local_path/remote_path pairs,
// and the save-path form sent to qBittorrent.
#include <filesystem>

#include "base/strings.h"
#include "clients/internal.h"
#include "pathutil/pathutil.h"

namespace pomex::clients::internal {

namespace fs = std::filesystem;

// Relative paths are resolved against the process's current directory. The path need not exist and
// symbolic links are not followed; the label only tells the caller's errors apart.
Result<std::string> absLocalPath(std::string_view label, std::string_view path) {
  std::error_code ec;
  fs::path abs = fs::absolute(fs::path(std::string(path)), ec);
  if (ec) return Unexpected(Errorf("%s absolute path: %w", std::string(label), errors::New(ec.message())));
  return pathutil::Clean(abs.string());
}

// Looks at the entry itself without following a link, so a dangling symbolic link counts as
// existing.
Result<bool> pathExists(const std::string& path) {
  std::error_code ec;
  fs::file_status st = fs::symlink_status(path, ec);
  if (ec) {
    // A missing name, or a parent that is not a directory, is a plain no; other failures, such as
    // denied access, stay errors.
    if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
    return Unexpected(Errorf("stat path: %w", errors::New(ec.message())));
  }
  return st.type() != fs::file_type::not_found;
}

// Pairs go by index before blanks are dropped, so a blank entry never shifts later ones: local
// {"/a", "", "/c"} with remote {"/x", "/y", "/z"} gives /a to /x and /c to /z. Surplus entries of
// the longer list are ignored.
std::vector<pathMappingPair> pathMappingPairs(const std::vector<std::string>& local, const std::vector<std::string>& remote) {
  std::vector<pathMappingPair> out;
  for (size_t i = 0; i < local.size() && i < remote.size(); ++i) {
    std::string l(strings::TrimSpace(local[i])), r(strings::TrimSpace(remote[i]));
    if (l.empty() || r.empty()) continue;
    out.push_back({l, r});
  }
  return out;
}

// Gives "." when path is the root itself. A path outside the root and one that can't be made
// absolute both give nullopt, so callers can't tell them apart.
std::optional<std::string> relativePathUnderRoot(std::string_view root, std::string_view path) {
  Result<std::string> r = absLocalPath("root", root);
  Result<std::string> p = absLocalPath("path", path);
  if (!r || !p) return std::nullopt;
  if (!pathutil::IsWithinRoot(*r, *p)) return std::nullopt;
  std::error_code ec;
  fs::path rel = fs::path(*p).lexically_relative(*r);
  // lexically_relative returns an empty path when no relative form exists.
  if (rel.empty()) return std::nullopt;
  std::string s = rel.string();
  if (s == "..." || strings::HasPrefix(s, "../") || s == "..") return std::nullopt;
  return s;
}

// The deepest matching local root wins, whatever the order of the pairs. With /data to /d and
// /data/media to /m, the path /data/media/x.mkv becomes /m/x.mkv, not /d/media/x.mkv.
std::optional<std::string> mappedRemotePath(std::string_view path, const std::vector<std::string>& local,
                                            const std::vector<std::string>& remote) {
  std::string p(strings::TrimSpace(path));
  if (p.empty()) return std::nullopt;
  std::optional<std::string> best;
  size_t bestLen = 0;
  for (const pathMappingPair& pair : pathMappingPairs(local, remote)) {
    std::optional<std::string> rel = relativePathUnderRoot(pair.local, p);
    if (!rel) continue;
    Result<std::string> root = absLocalPath("root", pair.local);
    if (!root) continue;
    // Matching roots all contain the same path, so the longer one is the more deeply nested. On
    // equal length the earlier pair stays.
    if (best && root->size() <= bestLen) continue;
    bestLen = root->size();
    best = *rel == "." ? pair.remote : pathutil::Clean((fs::path(pair.remote) / *rel).string());
  }
  return best;
}

Result<std::string> sourcePathForQbitSavePath(const api::PreparedMetadata& meta) {
  // A disc's torrent is its whole folder (the one that holds BDMV or VIDEO_TS), however few
  // files its playlist plays: the client finds it only beside that folder.
  std::string_view src = strings::TrimSpace(meta.SourcePath);
  // This must come before the single-file case, or a disc with one listed clip would yield the
  // clip's path.
  if (!strings::TrimSpace(meta.DiscType).empty() && !src.empty()) return absLocalPath("qbit mapping source", src);
  if (meta.FileList.size() == 1 && !strings::TrimSpace(meta.FileList[0]).empty()) {
    return absLocalPath("qbit mapping source", strings::TrimSpace(meta.FileList[0]));
  }
  if (!src.empty()) return absLocalPath("qbit mapping source", src);
  return Unexpected(ErrInvalidInput);
}

// An empty optional means no mapping applies, which is not an error. A source /data/media/Rel with
// /data/media mapped to /m gives "/m/": the client is told the parent, not the release itself.
Result<std::optional<std::string>> mappedQbitSavePathForSource(const std::vector<std::string>& local,
                                                               const std::vector<std::string>& remote,
                                                               const api::PreparedMetadata& meta) {
  // Tested first so that a release without any usable path fails only when mappings are
  // configured.
  if (pathMappingPairs(local, remote).empty()) return std::optional<std::string>();
  POMEX_ASSIGN_OR_RETURN(std::string source, sourcePathForQbitSavePath(meta));
  std::optional<std::string> mapped = mappedRemotePath(source, local, remote);
  if (!mapped) return std::optional<std::string>();
  return std::optional<std::string>(qbitSavePath(fs::path(*mapped).parent_path().string()));
}

std::string qbitSavePath(std::string_view path) {
  std::string p(strings::TrimSpace(path));
  if (p.empty()) return "";
  p = pathutil::Clean(p);
  // Clients on Windows take forward slashes too.
  p = strings::ReplaceAll(p, "\\", "/");
  // Added after the backslashes are turned, so a path that ended in one doesn't get a second
  // slash.
  if (!strings::HasSuffix(p, "/")) p += "/";
  return p;
}

}  // namespace pomex::clients::internal
