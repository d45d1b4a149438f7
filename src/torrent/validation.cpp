/*
 * Decides whether a .torrent matches a release by comparing its name and its (path, length) pairs
 * with those the source on disk would produce. validateCandidateTorrent checks the tracker policy
 * and then calls validateTorrentContent, which builds the expected side with expectedTorrentFiles
 * and expectedTorrentName before it opens the torrent. Those two pick among the same cases (disc,
 * single file, whole folder, wanted files) and have to agree, or valid torrents are turned down.
 * Lengths are compared and no data is hashed, so a file changed without a change of size still
 * matches.
 */
#include "torrent/validation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "filesystem/filesystem.h"
#include "pathutil/pathutil.h"
#include "redaction/redaction.h"
#include "base/error.h"

namespace pomex::torrent {

namespace {


// Matched as endings of the lowercased path, so entries must be lower case, and a file such as
// mythumbs.db is skipped too.
constexpr std::string_view kIgnoredEndings[] = {".torrent", ".ds_store", "thumbs.db", "desktop.ini", "zone.identifier"};

Result<struct stat> Stat(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return Unexpected(files::MakePathError("stat", path, errno));
  return st;
}

// The length breaks ties, so two lists with the same pairs sort alike even when a path occurs
// twice.
bool ByPathThenLength(const contentFile& a, const contentFile& b) {
  return a.path != b.path ? a.path < b.path : a.length < b.length;
}

// path must lie below root. For root /data/Rel/ the cleaned form has 9 characters, so
// /data/Rel/Sub/a.mkv is cut at 10 and gives Sub/a.mkv. The root / keeps its slash when cleaned
// and needs the cut at 1.
std::string RelativeTo(const std::string& root, const std::string& path) {
  std::string r = pathutil::Clean(root);
  if (r == "/") return path.substr(1);
  return path.substr(r.size() + 1);
}

// The sizes of the wanted files, named as the torrent's content would name them.
Result<std::vector<sourceContentFile>> wantedContent(const std::string& source, const std::vector<std::string>& wanted) {
  std::vector<sourceContentFile> out;
  // A single wanted file makes a single-file torrent, whose content is named by the file alone
  // without its folder.
  if (wanted.size() == 1) {
    Result<struct stat> st = Stat(wanted[0]);
    if (!st) return Unexpected(Errorf("torrent: stat wanted file %q: %w", wanted[0], st.error()));
    out.push_back({baseName(wanted[0]), static_cast<int64_t>(st->st_size)});
    return out;
  }
  Result<std::string> root = absolutePath(source);
  if (!root) return Unexpected(Errorf("torrent: resolve source root: %w", root.error()));
  for (const std::string& w : wanted) {
    // RelativeTo cuts by length without looking, so a path that is not below the root must be
    // stopped here.
    if (!files::IsWithin(*root, w)) {
      return Unexpected(Errorf("torrent: wanted file relative path: %w", errors::New("not below " + *root)));
    }
    Result<struct stat> st = Stat(w);
    if (!st) return Unexpected(Errorf("torrent: stat wanted file %q: %w", w, st.error()));
    out.push_back({RelativeTo(*root, w), static_cast<int64_t>(st->st_size)});
  }
  return out;
}

}  // namespace

bool hasTorrentExtension(const std::string& path) {
  // Only "/" separates on Linux.
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so x.torrent/movie and x.torrent/ do not
  // count.
  if (dot == std::string::npos || (slash != std::string::npos && slash > dot)) return false;
  return strings::EqualFold(path.substr(dot), ".torrent");
}

std::string cleanPath(const std::string& path) { return pathutil::Clean(path); }

std::string baseName(const std::string& path) { return pathutil::Base(path); }

Result<std::string> absolutePath(const std::string& path) { return filesystem::AbsolutePath(path); }

bool halynIgnoredPath(const std::string& rel_path, bool is_dir) {
  // Backslashes stay name characters on Linux.
  std::string p = strings::ToLower(rel_path);
  // The four forms cover the name alone, first, last and in the middle, so it matches as a whole
  // path component: my@eadir is not ignored.
  if (p == "@eadir" || strings::HasPrefix(p, "@eadir/") || strings::HasSuffix(p, "/@eadir") ||
      strings::Contains(p, "/@eadir/")) {
    return true;
  }
  if (is_dir) return false;
  for (std::string_view e : kIgnoredEndings) {
    if (strings::HasSuffix(p, e)) return true;
  }
  return false;
}

Status ensureWithinRoot(const std::string& root, const std::string& path) {
  std::string r = pathutil::Clean(root);
  std::string p = pathutil::Clean(path);
  if (!pathutil::SamePath(r, p) && pathutil::IsWithinRoot(r, p)) return {};
  return Unexpected(Errorf("torrent: wanted file %q is outside source root %q", p, r));
}

// Returns cleaned absolute paths, sorted and without duplicates. The first bad entry fails the
// whole list, but blanks are skipped, so a list that is not empty can still give an empty result,
// which callers must handle.
Result<std::vector<std::string>> wantedFilesWithin(const std::string& root, const std::vector<std::string>& file_list) {
  std::vector<std::string> out;
  if (file_list.empty()) return out;
  Result<std::string> abs_root = absolutePath(root);
  if (!abs_root) return Unexpected(Errorf("torrent: resolve source root: %w", abs_root.error()));
  for (const std::string& entry : file_list) {
    std::string trimmed(strings::TrimSpace(entry));
    if (trimmed.empty()) continue;
    Result<std::string> abs = absolutePath(trimmed);
    if (!abs) return Unexpected(Errorf("torrent: resolve wanted file: %w", abs.error()));
    POMEX_RETURN_IF_ERROR(ensureWithinRoot(*abs_root, *abs));
    struct stat st{};
    if (::stat(abs->c_str(), &st) != 0) {
      // errno is saved before other calls can change it. ENOTDIR, where a parent is a file, counts
      // as not found like ENOENT.
      int e = errno;
      if (e == ENOENT || e == ENOTDIR) return Unexpected(Errorf("torrent: wanted file %q: %w", *abs, ErrNotFound));
      return Unexpected(Errorf("torrent: stat wanted file %q: %w", *abs, files::MakePathError("stat", *abs, e)));
    }
    if (!S_ISREG(st.st_mode)) return Unexpected(Errorf("torrent: wanted file %q is not a regular file", *abs));
    std::string cleaned = pathutil::Clean(*abs);
    // Duplicates are dropped after cleaning: callers choose the single-file form by a count of
    // one, so a file listed twice must not count as two.
    if (std::find(out.begin(), out.end(), cleaned) == out.end()) out.push_back(cleaned);
  }
  std::sort(out.begin(), out.end());
  return out;
}

Result<std::vector<sourceContentFile>> diskContentFiles(const std::string& root) {
  Result<struct stat> st = Stat(root);
  if (!st) return Unexpected(Errorf("torrent: stat disc root %q: %w", root, st.error()));
  if (!S_ISDIR(st->st_mode)) return std::vector<sourceContentFile>{{baseName(root), static_cast<int64_t>(st->st_size)}};
  std::vector<sourceContentFile> out;
  // Depth first in lexical order; links are not entered, a link to a file counts its target.
  std::function<Status(const std::string&, const std::string&)> walk = [&](const std::string& dir,
                                                                            const std::string& rel) -> Status {
    std::error_code ec;
    std::vector<std::string> names;
    // The names are collected first and the iterator is gone before the walk goes deeper, so
    // nested folders do not keep handles open.
    for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec)) {
      names.push_back(it->path().filename().string());
    }
    if (ec) {
      // A folder that vanished since it was listed counts as empty.
      if (ec == std::errc::no_such_file_or_directory) return {};
      return Unexpected(files::MakePathError("open", dir, ec.value()));
    }
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::string full = dir + "/" + n;
      std::string child_rel = rel.empty() ? n : rel + "/" + n;
      struct stat lst{};
      // lstat sees a link as a link, so a link to a folder is not entered and cannot lead the walk
      // in circles.
      if (::lstat(full.c_str(), &lst) != 0) {
        if (errno == ENOENT) continue;
        return Unexpected(files::MakePathError("lstat", full, errno));
      }
      if (S_ISDIR(lst.st_mode)) {
        if (halynIgnoredPath(child_rel, true)) continue;
        POMEX_RETURN_IF_ERROR(walk(full, child_rel));
        continue;
      }
      if (halynIgnoredPath(child_rel, false)) continue;
      struct stat fst{};
      if (::stat(full.c_str(), &fst) != 0) {
        if (errno == ENOENT) continue;
        return Unexpected(Errorf("disc file info: %w", files::MakePathError("stat", full, errno)));
      }
      if (S_ISREG(fst.st_mode)) out.push_back({child_rel, static_cast<int64_t>(fst.st_size)});
    }
    return {};
  };
  if (Status s = walk(pathutil::Clean(root), ""); !s) {
    return Unexpected(Errorf("torrent: walk disc root %q: %w", root, s.error()));
  }
  // Visiting order is not path order: folder a is walked before a.mkv, but a.mkv sorts before a/x
  // because the dot comes before the slash.
  std::sort(out.begin(), out.end(), ByPathThenLength);
  return out;
}

Result<expectedFiles> expectedTorrentFiles(const api::PreparedMetadata& meta) {
  std::string source(strings::TrimSpace(meta.SourcePath));
  if (source.empty() || hasTorrentExtension(source)) return expectedFiles{};
  // A disc counts as a whole: FileList is not looked at.
  if (!strings::TrimSpace(meta.DiscType).empty()) {
    POMEX_ASSIGN_OR_RETURN(auto files, diskContentFiles(pathutil::Clean(source)));
    return expectedFiles{std::move(files), true};
  }
  Result<struct stat> st = Stat(source);
  if (!st) return Unexpected(Errorf("torrent: stat source %q: %w", source, st.error()));
  if (!S_ISDIR(st->st_mode)) {
    return expectedFiles{{{baseName(source), static_cast<int64_t>(st->st_size)}}, true};
  }
  if (meta.FileList.empty()) {
    POMEX_ASSIGN_OR_RETURN(auto files, diskContentFiles(source));
    return expectedFiles{std::move(files), true};
  }
  POMEX_ASSIGN_OR_RETURN(std::vector<std::string> wanted, wantedFilesWithin(source, meta.FileList));
  // An empty result would stand for a torrent without files, so a list of blanks is an error.
  if (wanted.empty()) return Unexpected(errors::New("torrent: no valid wanted files"));
  POMEX_ASSIGN_OR_RETURN(auto files, wantedContent(source, wanted));
  return expectedFiles{std::move(files), true};
}

Result<expectedName> expectedTorrentName(const api::PreparedMetadata& meta) {
  std::string source(strings::TrimSpace(meta.SourcePath));
  if (source.empty() || hasTorrentExtension(source)) return expectedName{};
  if (!strings::TrimSpace(meta.DiscType).empty()) return expectedName{baseName(source), true};
  Result<struct stat> st = Stat(source);
  if (!st) return Unexpected(Errorf("torrent: stat source %q: %w", source, st.error()));
  if (!S_ISDIR(st->st_mode) || meta.FileList.empty()) return expectedName{baseName(source), true};
  POMEX_ASSIGN_OR_RETURN(std::vector<std::string> wanted, wantedFilesWithin(source, meta.FileList));
  if (wanted.empty()) return Unexpected(errors::New("torrent: no valid wanted files"));
  // For source Pack, the one wanted file a.mkv gives the name a.mkv; with two files the name is
  // Pack. This has to follow the single-file case of wantedContent.
  if (wanted.size() == 1) return expectedName{baseName(wanted[0]), true};
  return expectedName{baseName(source), true};
}

std::vector<contentFile> torrentContentPaths(const halyn::torrent::Info& info) {
  std::string name = !info.NameUTF8.empty() ? info.NameUTF8 : info.Name;
  if (!info.IsDir()) return {{name, info.Length}};
  std::vector<contentFile> out;
  for (const halyn::torrent::FileInfo& f : info.Files) {
    std::string p = !f.PathUTF8.empty() ? strings::Join(f.PathUTF8, "/") : strings::Join(f.Path, "/");
    if (p.empty()) p = name;
    out.push_back({p, f.Length});
  }
  return out;
}

// Compares as multisets: sorted copies make order irrelevant, while a repeated pair has to be
// repeated on both sides.
bool sameContentSet(const std::vector<contentFile>& a, const std::vector<contentFile>& b) {
  if (a.size() != b.size()) return false;
  std::vector<contentFile> x = a;
  std::vector<contentFile> y = b;
  std::sort(x.begin(), x.end(), ByPathThenLength);
  std::sort(y.begin(), y.end(), ByPathThenLength);
  return x == y;
}

Status validateTorrentContent(const std::string& path, const api::PreparedMetadata& meta) {
  POMEX_ASSIGN_OR_RETURN(expectedFiles want_files, expectedTorrentFiles(meta));
  POMEX_ASSIGN_OR_RETURN(expectedName want_name, expectedTorrentName(meta));
  // With no source, or a .torrent as source, the candidate passes here without being opened.
  if (!want_files.compare || !want_name.compare) return {};
  Result<halyn::torrent::MetaInfo> mi = halyn::torrent::MetaInfo::Load(path);
  if (!mi) return Unexpected(Errorf("torrent: read candidate metadata: %w", mi.error()));
  Result<halyn::torrent::Info> info = mi->UnmarshalInfo();
  if (!info) return Unexpected(Errorf("torrent: unmarshal candidate info: %w", info.error()));
  std::string name = !info->NameUTF8.empty() ? info->NameUTF8 : info->Name;
  if (name != want_name.name) return Unexpected(errors::New("torrent: candidate name mismatch"));
  std::vector<contentFile> have = torrentContentPaths(*info);
  // Needed for an empty source folder: two empty lists are equal, and a torrent without files
  // would pass.
  if (have.empty()) return Unexpected(errors::New("torrent: candidate has no files"));
  if (!sameContentSet(have, want_files.files)) return Unexpected(errors::New("torrent: candidate content mismatch"));
  return {};
}

// The policy comes first, and its failure ends the check before the content is compared. A null
// logger turns the messages off; failure reasons are redacted before they are logged.
Status validateCandidateTorrent(const std::string& path, const std::optional<trackerTorrentPolicy>& policy,
                                api::Logger* logger, const api::PreparedMetadata& meta) {
  if (policy) {
    if (Status s = validateTorrent(policy, path, meta); !s) {
      if (logger) {
        logger->Debugf("torrent: reusable candidate rejected path=%s stage=tracker_policy reason=%s", path,
                       redaction::RedactValue(s.error().Message()));
      }
      return s;
    }
  }
  if (Status s = validateTorrentContent(path, meta); !s) {
    if (logger) {
      logger->Debugf("torrent: reusable candidate rejected path=%s stage=content_layout reason=%s", path,
                     redaction::RedactValue(s.error().Message()));
    }
    return s;
  }
  if (logger) logger->Debugf("torrent: reusable candidate validated path=%s tracker_policy=%t", path, policy.has_value());
  return {};
}

}  // namespace pomex::torrent
