/*
 * Builds names and paths for the files adapters exchange with the release working folder, and
 * guards what is written there. Failure artifacts are redacted before they reach the disk. Torrent
 * bytes go through TorrentInfoHash first: SaveTorrentBytes calls it before making a folder, and
 * SaveValidatedTorrent adds a prefix to the errors of that. The lookup functions treat a missing
 * file as a normal outcome or as a plain "not found", depending on their return type.
 */
#include "trackers/impl/commonhttp/artifacts.h"

#include <glob.h>
#include <sys/stat.h>

#include <filesystem>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "bencode/bencode.h"
#include "halyn/torrent/metainfo.h"
#include "paths/dataroot.h"
#include "paths/release.h"
#include "redaction/redaction.h"

namespace pomex::trackers::impl::commonhttp {

namespace fs = std::filesystem;

Result<std::string> WriteFailureArtifact(std::string_view dbPath, std::string_view tracker, std::string_view name,
                                         std::string_view body, const api::PreparedMetadata& meta,
                                         std::string_view ext) {
  // Checked before any path is resolved, so without these two values no folder is created and the
  // caller gets an empty path as success.
  if (strings::TrimSpace(dbPath).empty() || strings::TrimSpace(meta.SourcePath).empty()) return std::string();
  auto tmp = paths::Subdir(dbPath, paths::kTmpFolderName);
  if (!tmp) return Unexpected(Errorf("trackers: %w", tmp.error()));
  auto folder = paths::ReleaseTempDir(*tmp, meta.SourcePath, meta);
  if (!folder) return Unexpected(Errorf("trackers: %w", folder.error()));
  if (auto st = files::MkdirAll(folder->Path, files::kPrivateDirMode); !st)
    return Unexpected(Errorf("create failure artifact dir: %w", st.error()));
  std::string id = NormalizeTrackerID(tracker);
  if (id.empty()) id = "TRACKER";
  // A given extension is used as it stands and must bring its own dot: name "upload_failure" with
  // ".html" ends in "upload_failure.html". A blank one becomes ".txt".
  std::string extension = strings::TrimSpace(ext).empty() ? std::string(".txt") : std::string(ext);
  std::string file = "[" + id + "]" + std::string(strings::TrimSpace(name)) + extension;
  // The name comes from our callers, never from a reply; still refuse one that climbs out.
  auto path = files::JoinWithin(folder->Path, file);
  if (!path) return Unexpected(Errorf("write failure artifact: %w", path.error()));
  // Redaction happens on the way into the write, so the raw body is not stored even for a moment.
  if (auto st = files::WriteFile(*path, redaction::RedactValue(body), files::kPrivateFileMode); !st)
    return Unexpected(Errorf("write failure artifact: %w", st.error()));
  return path->string();
}

namespace {

// Trimming comes before the replacement, so outer blanks vanish instead of turning into dashes: "
// My Site " gives "my-site". Each inner character is replaced on its own, so two spaces give two
// dashes.
std::string torrentNamePart(std::string_view tracker) {
  std::string part = strings::ToLower(strings::TrimSpace(tracker));
  for (char& c : part)
    if (c == '/' || c == '\\' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') c = '-';
  if (part.empty()) part = "tracker";
  return part;
}

}  // namespace

// Tracker "My Site" and base "Movie" give "[my-site].Movie.torrent"; ReturnedTorrentFileName gives
// "Movie.my-site.torrent", so the two copies can share a folder.
std::string TrackerTorrentFileName(std::string_view tracker, std::string_view base) {
  return "[" + torrentNamePart(tracker) + "]." + std::string(base) + ".torrent";
}

std::string ReturnedTorrentFileName(std::string_view tracker, std::string_view base) {
  return std::string(base) + "." + torrentNamePart(tracker) + ".torrent";
}

std::string ReadOptionalFile(std::string_view path) {
  std::string p(strings::TrimSpace(path));
  if (p.empty()) return "";
  auto data = files::ReadFile(std::string(path), kMaxOptionalFileBytes);
  return data ? *data : std::string();
}

Result<std::pair<std::string, std::string>> ReadFirstMatching(std::string_view dir,
                                                             const std::vector<std::string>& patterns) {
  for (const std::string& pattern : patterns) {
    std::string expr = (fs::path(std::string(dir)) / pattern).string();
    glob_t g{};
    // No match and a failed glob are treated alike: the next pattern gets its turn. With flags 0
    // glob sorts its matches, which gives the name order.
    if (::glob(expr.c_str(), 0, nullptr, &g) != 0) {
      ::globfree(&g);
      continue;
    }
    // The paths are copied out because globfree releases the strings that gl_pathv points to.
    std::vector<std::string> matches(g.gl_pathv, g.gl_pathv + g.gl_pathc);
    ::globfree(&g);
    for (const std::string& m : matches) {
      struct stat st {};
      // stat follows symbolic links, so a link to a folder is skipped as well, as is a match that
      // has vanished since the glob.
      if (::stat(m.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
      auto data = files::ReadFile(m, kMaxOptionalFileBytes);
      // A matched file that cannot be read ends the search with an error; later matches and
      // patterns are not tried.
      if (!data) return Unexpected(Errorf("read matching file %q: %w", m, data.error()));
      return std::make_pair(std::move(*data), m);
    }
  }
  return Unexpected(errors::New("matching file not found"));
}

namespace {

bool isRegularFile(std::string_view path) {
  // The error_code overload does not throw; a path that cannot be examined counts as no file.
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(std::filesystem::path(std::string(path)), ec);
}

bool hasTorrentExtension(std::string_view path) {
  // The folder part is cut off first, so a dot in a folder name does not count: "/x.torrent/movie"
  // has no extension here.
  const size_t sep = path.find_last_of("/\\");
  const std::string_view name = sep == std::string_view::npos ? path : path.substr(sep + 1);
  const size_t dot = name.rfind('.');
  return dot != std::string_view::npos && strings::EqualFold(name.substr(dot), ".torrent");
}

}  // namespace

std::optional<std::string> FindReleaseTorrent(std::string_view dbPath, const api::PreparedMetadata& meta) {
  for (const std::string* candidate : {&meta.TorrentPath, &meta.ClientTorrentPath, &meta.SourcePath}) {
    const auto p = strings::TrimSpace(*candidate);
    if (!p.empty() && hasTorrentExtension(p) && isRegularFile(p)) return std::string(p);
  }
  if (strings::TrimSpace(dbPath).empty() || strings::TrimSpace(meta.SourcePath).empty()) return std::nullopt;
  // Folders that cannot be made only skip this candidate.
  auto tmp = paths::Subdir(dbPath, "tmp");
  if (!tmp) return std::nullopt;
  auto dir = paths::ReleaseTempDir(*tmp, strings::TrimSpace(meta.SourcePath), meta);
  if (!dir) return std::nullopt;
  const std::string p = (std::filesystem::path(dir->Path) / (dir->Base + ".torrent")).string();
  if (isRegularFile(p)) return p;
  return std::nullopt;
}

Result<std::string> TorrentInfoHash(std::string_view data) {
  if (data.size() > kMaxTorrentDownloadBytes) return Unexpected(errors::New("torrent download too large"));
  bencode::DecodeOptions opts;
  // Asks the decoder for the "info" value as raw bytes. The info hash is taken over the exact
  // bytes of the file, so re-encoding a decoded value could change it.
  opts.raw_top_level_keys = {"info"};
  auto v = bencode::Decode(data, opts);
  if (!v) return Unexpected(Errorf("invalid torrent: %w", v.error()));
  const bencode::Value* info = v->IsDict() ? v->Find("info") : nullptr;
  // The raw value must itself start with "d": an "info" holding a string or a list is refused
  // here.
  if (!info || !info->IsRaw() || info->AsRaw().bytes.empty() || info->AsRaw().bytes.front() != 'd')
    return Unexpected(errors::New("invalid torrent: no info dictionary"));
  return halyn::torrent::HexLower(halyn::torrent::SHA1(info->AsRaw().bytes));
}

Result<std::string> SaveTorrentBytes(const std::string& path, std::string_view data) {
  auto hash = TorrentInfoHash(data);
  if (!hash) return Unexpected(hash.error());
  fs::path dir = fs::path(path).parent_path();
  if (!dir.empty())
    if (auto st = files::MkdirAll(dir, files::kPrivateDirMode); !st) return Unexpected(st.error());
  if (auto st = files::WriteFileAtomic(path, data, files::kPrivateFileMode); !st)
    return Unexpected(Errorf("save torrent: %w", st.error()));
  return hash;
}

Result<std::string> SaveValidatedTorrent(const std::string& path, std::string_view data) {
  auto saved = SaveTorrentBytes(path, data);
  if (!saved) return Unexpected(Errorf("trackers: %w", saved.error()));
  return saved;
}

}  // namespace pomex::trackers::impl::commonhttp
