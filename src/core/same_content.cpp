/*
 * Decides whether stored releases hold the same files and picks, for each tracker, the earlier
 * upload that speaks for them. A snapshot is reduced to path, files and total size; two such
 * contents are compared by name and size; and the upload search runs that comparison over the
 * stored releases, keeping the newest standing per tracker. Nothing is kept between calls, but
 * file sizes are read from disk each time, so an answer can change as files do.
 */
#include "core/same_content.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "base/strings.h"
#include "api/upload_standings.h"

namespace pomex::core {

namespace fs = std::filesystem;

namespace {

// Only the last path component counts. A path that ends in a slash gives an empty name, which
// byName leaves out.
std::string nameOf(const std::string& file) { return fs::path(std::string(strings::TrimSpace(file))).filename().string(); }

// The file's size now; nullopt when it cannot be read.
std::optional<uintmax_t> sizeNow(const std::string& file) {
  std::error_code ec;
  uintmax_t n = fs::file_size(std::string(strings::TrimSpace(file)), ec);
  if (ec) return std::nullopt;
  return n;
}

// The files by name, each name's files in stored order.
std::map<std::string, std::vector<std::string>> byName(const std::vector<std::string>& files) {
  std::map<std::string, std::vector<std::string>> out;
  for (const std::string& f : files) {
    if (std::string n = nameOf(f); !n.empty()) out[n].push_back(f);
  }
  return out;
}

}  // namespace

ReleaseContent releaseContentOf(const api::FileMetadata& m) {
  return ReleaseContent{std::string(strings::TrimSpace(m.Path)), m.FileList, m.SourceSize};
}

bool sameReleaseContent(const ReleaseContent& a, const ReleaseContent& b) {
  if (a.Size <= 0 || a.Size != b.Size) return false;
  auto na = byName(a.Files), nb = byName(b.Files);
  if (na.empty() || na.size() != nb.size()) return false;
  for (const auto& [name, filesA] : na) {
    auto it = nb.find(name);
    if (it == nb.end() || it->second.size() != filesA.size()) return false;
    for (size_t i = 0; i < filesA.size(); ++i) {
      std::optional<uintmax_t> sa = sizeNow(filesA[i]), sb = sizeNow(it->second[i]);
      // A file that cannot be read, such as one moved since, settles nothing: its pair passes on
      // name and total size.
      if (sa && sb && *sa != *sb) return false;
    }
  }
  return true;
}

std::vector<ContentUpload> sameContentUploads(const ReleaseContent& now, const std::vector<StoredReleaseUploads>& others,
                                              const std::vector<std::string>& trackers) {
  std::map<std::string, ContentUpload> newest;
  for (const StoredReleaseUploads& other : others) {
    if (other.Content.Path == now.Path || !sameReleaseContent(now, other.Content)) continue;
    for (const api::TrackerUploadStanding& s : api::TrackerUploadStandings(other.Records)) {
      // The tracker is matched exactly, so the list must use the same upper case as the standings.
      if (std::ranges::find(trackers, s.Tracker) == trackers.end() || !api::UploadRecordMayHaveReached(s.Standing)) continue;
      auto it = newest.find(s.Tracker);
      // The comparison is strict, so of two records with equal times the one met first stays.
      if (it == newest.end() || it->second.Record.CreatedAt < s.Standing.CreatedAt)
        newest[s.Tracker] = ContentUpload{s.Tracker, s.Standing, !s.Standing.RequestSent && api::UploadStatusSiteTook(s.Standing.Status)};
    }
  }
  std::vector<ContentUpload> out;
  // The map is keyed by tracker, which is what puts the result in tracker order.
  for (auto& [t, u] : newest) out.push_back(std::move(u));
  return out;
}

}  // namespace pomex::core
