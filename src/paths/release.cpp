/*
 * Maps a release's source path to a working folder under a tmp root and names the playlist summary
 * files kept there. ReleaseTempBase makes one flat name from the path, or from the parsed release
 * when the path has no usable last element; chooseFolder then reads the owner file on disk to pick
 * that name or a tagged one. ReleaseTempPath stops at the choice, while ReleaseTempDir also
 * creates the folder and writes the record, so calls affect each other through the disk. The
 * summary functions build on one playlist key and pass an empty key on as an empty result.
 */
#include "paths/release.h"

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "discparse/playlist.h"
#include "pathutil/pathutil.h"

namespace pomex::paths {

namespace {

constexpr std::string_view kSummaryPrefix = "BD_SUMMARY_";
constexpr std::string_view kExtSummaryPrefix = "BD_SUMMARY_EXT_";
constexpr std::string_view kFullSummaryPrefix = "BD_SUMMARY_FULL_";
constexpr std::string_view kSummaryExt = ".txt";

bool KeepsNameChar(char32_t r) {
  return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '-' ||
         r == '.' || r == '_';
}

std::string SummaryName(std::string_view prefix, std::string_view playlist) {
  const std::string key = BDMVPlaylistKey(playlist);
  // Without this, a blank playlist would give "BD_SUMMARY_.txt", which looks like a real file
  // name.
  if (key.empty()) return "";
  return std::string(prefix) + key + std::string(kSummaryExt);
}

std::string SummaryPath(std::string_view dir, std::string_view name) {
  // Joining an empty name would clean to the folder itself and pass it off as a summary file.
  if (name.empty()) return "";
  const std::string_view folder = strings::TrimSpace(dir);
  // With no folder the name stays relative; adding the "/" anyway would place the file in the
  // root.
  if (folder.empty()) return pathutil::Clean(name);
  return pathutil::Clean(std::string(folder) + "/" + std::string(name));
}

}  // namespace

namespace internal {

std::string releaseBaseName(const api::ReleaseInfo& release) {
  std::string_view title = strings::TrimSpace(release.Title);
  if (title.empty()) title = strings::TrimSpace(release.Alt);
  if (title.empty()) return "";
  std::vector<std::string> parts{std::string(title)};
  if (release.Year > 0) parts.push_back(std::to_string(release.Year));
  const std::string_view source = strings::TrimSpace(release.Source);
  if (!source.empty()) parts.emplace_back(source);
  const std::string_view type = strings::TrimSpace(release.Type);
  // The whole strings are compared without case: "BluRay" with "bluray" is written once, while
  // "WEB" with "WEB-DL" keeps both.
  if (!type.empty() && !strings::EqualFold(type, source)) parts.emplace_back(type);
  std::string name = strings::Join(parts, ".");
  const std::string_view group = strings::TrimSpace(release.Group);
  // The group is added after the join because it hangs on a "-" instead of a ".", as in
  // "Film.2020.BluRay-GRP".
  if (!group.empty()) {
    name += "-";
    name += group;
  }
  return name;
}

std::string sanitizeName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size();) {
    const strings::DecodedRune d = strings::DecodeRune(name.substr(i));
    // A kept character is a single byte, so name[i] is all of it.
    if (KeepsNameChar(d.rune) && d.size == 1) {
      out += name[i];
    } else {
      out += '_';
    }
    // Stepping by the decoded length gives one "_" per character: the two bytes of "é" become one
    // "_", not two.
    i += static_cast<size_t>(d.size);
  }
  // "." and ".." would name the tmp folder itself or the data root.
  if (strings::TrimSpace(out).empty() || out == "." || out == "..") return std::string(kFallbackReleaseName);
  return out;
}

}  // namespace internal

std::string ReleaseTempBase(std::string_view source_path, const api::PreparedMetadata& meta) {
  const std::string element = pathutil::Base(source_path);
  // Base has already cleaned the path, so "/media/x/.." arrives here as "media"; only paths that
  // still have no real last element take the parsed release.
  if (element.empty() || element == "/" || element == "." || element == "..") {
    const std::string from_release = internal::releaseBaseName(meta.Release);
    if (from_release.empty()) return std::string(kFallbackReleaseName);
    return internal::sanitizeName(from_release);
  }
  return internal::sanitizeName(element);
}

namespace {

// The folder's owner, or "" when the folder has no record (absent, or made before folders
// recorded their release).
Result<std::string> folderOwner(const std::string& folder) {
  const std::string marker = folder + "/" + std::string(kReleaseOwnerFile);
  std::error_code ec;
  // A missing record is normal for a new folder and is no error. One that exists but cannot be
  // read is an error, because calling the folder unowned would let the caller write over another
  // release's record.
  if (!std::filesystem::exists(marker, ec)) return std::string();
  auto text = files::ReadFile(marker, kMaxReleaseOwnerBytes);
  if (!text) return Unexpected(Errorf("paths: read tmp dir owner: %w", text.error()));
  // Takes off the newline ReleaseTempDir writes after the key; with it the comparison in
  // chooseFolder would never match.
  return std::string(strings::TrimRight(*text, "\n"));
}

// FNV-1a: a stable short name for a path, not a secret.
std::string pathTag(std::string_view key) {
  // The standard 64-bit FNV start value and prime. Changing either, or the key's form, gives
  // releases new tags, and their existing tagged folders are no longer found.
  uint64_t h = 14695981039346656037ULL;
  // The bytes are read as unsigned so that those from 0x80 up are not sign-extended into the high
  // bits of h.
  for (unsigned char c : key) {
    h ^= c;
    h *= 1099511628211ULL;
  }
  // Zero padding keeps the tag at 16 digits even for a small hash.
  return Sprintf("%016x", h);
}

// Choosing only reads the disk; claim hands the pending write to ReleaseTempDir, so
// ReleaseTempPath can share the choice and leave no trace.
struct folderChoice {
  ReleaseTempFolder folder;
  bool claim = false;  // the marker is still to be written
};

// The folder of source_path: <base> when it is free, unrecorded or already the path's, else
// <base>~<tag of the path>. "~" never appears in a sanitised base, so the two kinds of names
// cannot meet.
Result<folderChoice> chooseFolder(std::string_view root, std::string_view source_path,
                                  const api::PreparedMetadata& meta) {
  folderChoice out;
  out.folder.Base = ReleaseTempBase(source_path, meta);
  out.folder.Path = pathutil::Clean(std::string(root) + "/" + out.folder.Base);
  const std::string key = ReleaseOwnerKey(source_path);
  // A blank source path has nothing to compare or record, so it takes the plain folder and leaves
  // claim false.
  if (key.empty()) return out;
  POMEX_ASSIGN_OR_RETURN(std::string owner, folderOwner(out.folder.Path));
  // If "Movie.mkv" is recorded for /media/a/Movie.mkv, a call for /media/b/Movie.mkv fails this
  // test and goes on to "Movie.mkv~" plus its own tag.
  if (owner.empty() || owner == key) {
    out.claim = owner.empty();
    return out;
  }
  out.folder.Base += "~" + pathTag(key);
  out.folder.Path = pathutil::Clean(std::string(root) + "/" + out.folder.Base);
  POMEX_ASSIGN_OR_RETURN(owner, folderOwner(out.folder.Path));
  out.claim = owner.empty();
  return out;
}

}  // namespace

std::string ReleaseOwnerKey(std::string_view source_path) {
  const std::string_view text = strings::TrimSpace(source_path);
  if (text.empty()) return "";
  std::error_code ec;
  // A relative path is taken from the working folder, so "Movie.mkv" asked for inside /media has
  // the same key as "/media/Movie.mkv". Links are not resolved: two routes to one file are two
  // owners.
  std::filesystem::path abs = std::filesystem::absolute(std::filesystem::path(std::string(text)), ec);
  if (ec) return pathutil::Clean(text);
  return pathutil::Clean(abs.string());
}

Result<std::string> ReleaseTempPath(std::string_view tmp_root, std::string_view source_path,
                                    const api::PreparedMetadata& meta) {
  const std::string_view root = strings::TrimSpace(tmp_root);
  if (root.empty()) return Unexpected(errors::New("paths: tmp root is required"));
  // Until ReleaseTempDir has recorded an owner, two paths with the same base name both get the
  // plain folder here.
  POMEX_ASSIGN_OR_RETURN(folderChoice choice, chooseFolder(root, source_path, meta));
  return choice.folder.Path;
}

Result<ReleaseTempFolder> ReleaseTempDir(std::string_view tmp_root, std::string_view source_path,
                                         const api::PreparedMetadata& meta) {
  const std::string_view root = strings::TrimSpace(tmp_root);
  if (root.empty()) return Unexpected(errors::New("paths: tmp root is required"));
  POMEX_ASSIGN_OR_RETURN(folderChoice choice, chooseFolder(root, source_path, meta));
  // The folder has to exist before the marker can be written into it.
  if (auto st = files::MkdirAll(choice.folder.Path, files::kPrivateDirMode); !st) {
    return Unexpected(Errorf("paths: create tmp dir: %w", st.error()));
  }
  if (choice.claim) {
    const std::string marker = choice.folder.Path + "/" + std::string(kReleaseOwnerFile);
    if (auto st = files::WriteFile(marker, ReleaseOwnerKey(source_path) + "\n", files::kPrivateFileMode); !st) {
      return Unexpected(Errorf("paths: create tmp dir: %w", st.error()));
    }
  }
  return choice.folder;
}

std::string BDMVPlaylistKey(std::string_view playlist) { return discparse::NormalizePlaylistName(playlist); }

std::string BDMVSummaryFilename(std::string_view playlist) { return SummaryName(kSummaryPrefix, playlist); }
std::string BDMVExtSummaryFilename(std::string_view playlist) { return SummaryName(kExtSummaryPrefix, playlist); }
std::string BDMVFullSummaryFilename(std::string_view playlist) { return SummaryName(kFullSummaryPrefix, playlist); }

std::string BDMVSummaryPath(std::string_view dir, std::string_view playlist) {
  return SummaryPath(dir, BDMVSummaryFilename(playlist));
}
std::string BDMVExtSummaryPath(std::string_view dir, std::string_view playlist) {
  return SummaryPath(dir, BDMVExtSummaryFilename(playlist));
}
std::string BDMVFullSummaryPath(std::string_view dir, std::string_view playlist) {
  return SummaryPath(dir, BDMVFullSummaryFilename(playlist));
}

std::string PrimaryBDMVPlaylist(const api::PreparedMetadata& meta) {
  if (meta.SelectedBDMVPlaylists.empty()) return "";
  return meta.SelectedBDMVPlaylists.front().File;
}

Result<std::string> PrimaryBDMVSummaryPath(std::string_view tmp_root, const api::PreparedMetadata& meta) {
  const std::string name = BDMVSummaryFilename(PrimaryBDMVPlaylist(meta));
  // Checked before ReleaseTempDir so that asking without a playlist creates no folder and does not
  // even need a tmp root.
  if (name.empty()) return std::string();
  POMEX_ASSIGN_OR_RETURN(ReleaseTempFolder folder, ReleaseTempDir(tmp_root, meta.SourcePath, meta));
  return folder.Path + "/" + name;
}

}  // namespace pomex::paths
