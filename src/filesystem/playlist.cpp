#include "filesystem/playlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "bdinfo/bdrom/disc.h"
#include "bdinfo/bdrom/mpls.h"

namespace pomex::filesystem {

namespace {

// The texts the listing has always given for a playlist that ends too early.
Error summaryFailure(const bdinfo::MPLSReadFailure& f) {
  using bdinfo::MPLSPart;
  switch (f.Part) {
    case MPLSPart::Header:
      return Errorf("failed to load movie playlist header: %w", f.Err);
    case MPLSPart::PlayList:
      return Errorf("failed to load playlist: %w", f.Err);
    case MPLSPart::PlayItem:
      break;
  }
  return Errorf("failed to load playlist: %w",
                Errorf("failed to load play item %d: %w", static_cast<int64_t>(f.PlayItem), f.Err));
}

Result<std::string> readPlaylistBytes(int fd) {
  std::string out;
  char buf[64 * 1024];
  while (out.size() < kMPLSReadLimit) {
    ssize_t got = ::read(fd, buf, std::min(sizeof buf, kMPLSReadLimit - out.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Unexpected(files::MakePathError("read", "", errno));
    if (got == 0) break;
    out.append(buf, static_cast<size_t>(got));
  }
  return out;
}

bool HasExtension(std::string_view name, std::string_view upper_ext) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  // Only "/" separates on Linux.
  std::string_view ext = name.substr(dot);
  if (ext.find('/') != std::string_view::npos) return false;
  return strings::ToUpper(ext) == upper_ext;
}

std::string ParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

namespace {

// The stream files beside a playlist folder: sizes under each name as listed and in lower case,
// and each file once (names compared in lower case), in name order.
struct streamListing {
  std::map<std::string, int64_t> sizes;
  std::vector<PlaylistItem> all;
  std::set<std::string> seenLower;
  void add(const std::string& name, int64_t size) {
    std::string lower = strings::ToLower(name);
    sizes[name] = size;
    sizes[lower] = size;
    if (seenLower.insert(lower).second) all.push_back({name, size});
  }
};

std::vector<PlaylistItem> matchStreamSizes(const streamListing& listing, const std::vector<PlaylistItem>& items) {
  std::vector<PlaylistItem> result;
  for (const PlaylistItem& item : items) {
    auto it = listing.sizes.find(item.File);
    if (it != listing.sizes.end()) {
      result.push_back({item.File, it->second});
    } else if (result.empty()) {
      result.push_back({item.File, 0});
    }
  }
  // A playlist that plays nothing has no clips of its own to list. One whose clip is empty or
  // missing keeps that clip at size 0: the picker shows what the playlist plays.
  if (result.empty()) result = listing.all;
  std::stable_sort(result.begin(), result.end(),
                   [](const PlaylistItem& a, const PlaylistItem& b) { return a.File < b.File; });
  return result;
}

// The sentence for each clip a playlist plays that holds nothing: an empty file, or one missing
// from the stream folder.
void noteEmptyClips(const std::string& name, const streamListing& listing, const std::vector<PlaylistItem>& items,
                    PlaylistListing& out) {
  std::set<std::string> said;
  for (const PlaylistItem& item : items) {
    if (item.Size != 0 || !said.insert(item.File).second) continue;
    const bool present = listing.sizes.contains(item.File);
    out.EmptyClips.push_back(
        Sprintf("%s plays %s, which %s", name, item.File, present ? "is an empty file" : "is not in BDMV/STREAM"));
  }
}

// The play items and running time of a playlist's bytes, without clip sizes.
Result<ParsedPlaylist> parsePlaylistBytes(std::string_view bytes) {
  using namespace bdinfo;
  MPLSParse parsed = ParseMPLS(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                               MPLSMode::Summary);
  if (parsed.Failure && parsed.Failure->Part == MPLSPart::Header) return Unexpected(summaryFailure(*parsed.Failure));
  const std::string typeIndicator = parsed.File.FileType.substr(0, 4);
  if (typeIndicator != "MPLS")
    return Unexpected(
        Errorf("failed to load movie playlist header: %w", Errorf("invalid MPLS signature: %s", typeIndicator)));
  if (parsed.Failure) return Unexpected(summaryFailure(*parsed.Failure));
  ParsedPlaylist out;
  for (const MPLSPlayItem& pi : parsed.File.PlayItems) {
    const std::string clip = TrimClipName(pi.ClipName);
    if (clip.empty()) continue;
    // Raw ticks, bit 31 included, as the listing has always counted them.
    out.Duration += static_cast<double>(static_cast<uint32_t>(pi.OutTime - pi.InTime)) / kMPLSTicksPerSecond;
    out.Items.push_back({clip + ".m2ts", 0});
  }
  return out;
}

std::span<const uint8_t> asBytes(std::string_view s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A playlist as the listing takes it: from its own bytes, or, where they are damaged or cannot
// be read, from its copy's when those are sound.
struct takenPlaylist {
  Result<ParsedPlaylist> parsed;  // items without sizes; the own file's failure when neither reads
  std::string problem;            // what is wrong with the own file, in words; empty when it read
  bool unreadable = false;        // the problem is a failed read rather than damaged bytes
  bool fromBackup = false;
  std::string bytes;  // the bytes taken, when the own file or its copy could be read
};

takenPlaylist takePlaylist(const Result<std::string>& own, const PlaylistCopyReader& readCopy) {
  takenPlaylist t{own ? parsePlaylistBytes(*own) : Result<ParsedPlaylist>(Unexpected(own.error())), "", false, false,
                  own ? *own : std::string()};
  if (!own) {
    t.problem = own.error().Message();
    t.unreadable = true;
  } else {
    t.problem = bdinfo::MPLSDamage(asBytes(*own));
    if (t.problem.empty() && !t.parsed) t.problem = t.parsed.error().Message();
  }
  if (t.problem.empty()) return t;
  std::optional<Result<std::string>> copy = readCopy ? readCopy() : std::nullopt;
  if (copy && *copy && bdinfo::MPLSDamage(asBytes(**copy)).empty()) {
    if (Result<ParsedPlaylist> fromCopy = parsePlaylistBytes(**copy)) {
      t.parsed = std::move(fromCopy);
      t.fromBackup = true;
      t.bytes = std::move(**copy);
    }
  }
  return t;
}

// The sentence the listing gives for a playlist it could not take as it is.
void noteTaken(const std::string& name, const takenPlaylist& t, PlaylistListing& out) {
  if (t.problem.empty()) return;
  const std::string what = t.unreadable ? Sprintf("%s could not be read (%s)", name, t.problem)
                                        : Sprintf("%s is damaged (%s)", name, t.problem);
  if (t.fromBackup) {
    out.FromBackup.push_back(what + "; its copy in BDMV/BACKUP was read");
  } else {
    out.Skipped.push_back(what + " and was skipped");
  }
}

void addListed(const std::string& name, std::vector<PlaylistItem> items, double duration, PlaylistListing& out) {
  PlaylistInfo info;
  info.File = name;
  info.Duration = duration;
  info.Score = calculatePlaylistScore(items, duration);
  info.Items = std::move(items);
  out.Playlists.push_back(std::move(info));
}

void sortByScore(std::vector<PlaylistInfo>& list) {
  std::stable_sort(list.begin(), list.end(),
                   [](const PlaylistInfo& a, const PlaylistInfo& b) { return a.Score > b.Score; });
}

// A Blu-ray disc image: its playlists and stream files as the analyser's disc model lists them
// from the image's own file system.
Result<PlaylistListing> listImagePlaylists(const Context& ctx, const std::string& image) {
  auto disc = bdinfo::BDROM::New(image, bdinfo::DefaultSettings(""));
  if (!disc) return Unexpected(Errorf("playlist: open disc image %q: %w", image, disc.error()));
  std::vector<std::pair<std::string, int64_t>> streams;
  for (const auto& [name, f] : (*disc)->StreamFiles) {
    if (f->FileInfo) streams.emplace_back(f->FileInfo->Name(), f->FileInfo->Length());
  }
  std::sort(streams.begin(), streams.end());
  streamListing listing;
  for (const auto& [name, size] : streams) listing.add(name, size);
  std::vector<const bdinfo::PlaylistFile*> files;
  for (const auto& [name, p] : (*disc)->PlaylistFiles) {
    if (p->FileInfo) files.push_back(p.get());
  }
  std::sort(files.begin(), files.end(),
            [](const auto* a, const auto* b) { return a->FileInfo->Name() < b->FileInfo->Name(); });
  auto read = [](const bdinfo::FileInfoPtr& f) -> Result<std::string> {
    POMEX_ASSIGN_OR_RETURN(std::vector<uint8_t> bytes, bdinfo::ReadWholeFile(f));
    return std::string(bytes.begin(), bytes.end());
  };
  PlaylistListing out;
  for (const bdinfo::PlaylistFile* p : files) {
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    takenPlaylist t = takePlaylist(read(p->FileInfo), [&]() -> std::optional<Result<std::string>> {
      if (!p->BackupFileInfo) return std::nullopt;
      return read(p->BackupFileInfo);
    });
    const std::string name = p->FileInfo->Name();
    noteTaken(name, t, out);
    if (!t.parsed) continue;
    std::vector<PlaylistItem> played = matchStreamSizes(listing, t.parsed->Items);
    if (!t.parsed->Items.empty()) noteEmptyClips(name, listing, played, out);
    addListed(name, std::move(played), t.parsed->Duration, out);
  }
  (*disc)->Close();
  if (files.empty()) return Unexpected(Errorf("playlist: no MPLS files found in %q: %w", image, ErrNotFound));
  sortByScore(out.Playlists);
  return out;
}

// The file's bytes, failing as the playlist parse has always failed for a file it cannot read.
Result<std::string> readPlaylistFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(Errorf("open MPLS playlist: %w", files::MakePathError("open", path, errno)));
  Result<std::string> bytes = readPlaylistBytes(fd);
  ::close(fd);
  if (!bytes) {
    return Unexpected(
        Errorf("failed to load movie playlist header: %w", Errorf("failed to read MPLS header: %w", bytes.error())));
  }
  return bytes;
}

// The copy of <BDMV>/PLAYLIST/<name> in <BDMV>/BACKUP/PLAYLIST, its name matched in any letter
// case as the disc's own folders are; none when the disc keeps no copy of it.
std::optional<std::string> backupCopyPath(const std::string& path) {
  const std::string dir = ParentDir(path);
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string copies = ParentDir(dir) + "/" + std::string(kPlaylistBackupFolder);
  if (struct stat st{}; ::stat((copies + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    return copies + "/" + name;
  }
  DIR* d = ::opendir(copies.c_str());
  if (d == nullptr) return std::nullopt;
  std::vector<std::string> matches;
  while (dirent* e = ::readdir(d)) {
    if (strings::ToUpper(e->d_name) == strings::ToUpper(name)) matches.emplace_back(e->d_name);
  }
  ::closedir(d);
  if (matches.empty()) return std::nullopt;
  std::sort(matches.begin(), matches.end());
  return copies + "/" + matches.front();
}

takenPlaylist takePlaylistFile(const std::string& path) {
  return takePlaylist(readPlaylistFile(path), [&]() -> std::optional<Result<std::string>> {
    std::optional<std::string> copy = backupCopyPath(path);
    if (!copy) return std::nullopt;
    return readPlaylistFile(*copy);
  });
}

}  // namespace

Result<PlaylistBytes> TakePlaylistBytes(const Result<std::string>& own, const PlaylistCopyReader& readCopy) {
  takenPlaylist t = takePlaylist(own, readCopy);
  if (!own && !t.fromBackup) return Unexpected(own.error());
  return PlaylistBytes{std::move(t.bytes), t.fromBackup};
}

Result<PlaylistBytes> ReadPlaylistAsListed(const std::string& path) {
  takenPlaylist t = takePlaylistFile(path);
  if (t.problem.empty() || t.fromBackup || !t.unreadable) return PlaylistBytes{std::move(t.bytes), t.fromBackup};
  return Unexpected(t.parsed.error());
}

bool IsDiscImagePath(std::string_view path) {
  if (!HasExtension(path, ".ISO")) return false;
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The stream files of BDMV/STREAM beside the playlist folder; none when that folder is missing.
Result<std::optional<streamListing>> readStreamListing(const std::string& playlist_dir) {
  std::string stream_dir = ParentDir(playlist_dir) + "/STREAM";
  DIR* d = ::opendir(stream_dir.c_str());
  if (d == nullptr) {
    int e = errno;
    if (e == ENOENT) return std::optional<streamListing>();
    return Unexpected(Errorf("read BD stream directory: %w", files::MakePathError("open", stream_dir, e)));
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  streamListing listing;
  for (const std::string& n : names) {
    if (!HasExtension(n, ".M2TS")) continue;
    struct stat st {};
    std::string full = stream_dir + "/" + n;
    if (::stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    listing.add(n, static_cast<int64_t>(st.st_size));
  }
  return std::optional<streamListing>(std::move(listing));
}

}  // namespace

Result<std::vector<PlaylistItem>> attachStreamSizes(const std::string& playlist_dir, std::vector<PlaylistItem> items) {
  POMEX_ASSIGN_OR_RETURN(std::optional<streamListing> listing, readStreamListing(playlist_dir));
  if (!listing) return items;
  return matchStreamSizes(*listing, items);
}

Result<ParsedPlaylist> ParseMPLS(const std::string& path) {
  POMEX_ASSIGN_OR_RETURN(ParsedPlaylist out, takePlaylistFile(path).parsed);
  // A copy's clips are the disc's own, in BDMV/STREAM.
  POMEX_ASSIGN_OR_RETURN(out.Items, attachStreamSizes(ParentDir(path), std::move(out.Items)));
  return out;
}

double calculatePlaylistScore(const std::vector<PlaylistItem>& items, double duration) {
  if (items.empty()) return 0;
  std::map<std::string, int64_t> distinct;
  for (const PlaylistItem& i : items) {
    int64_t& s = distinct[i.File];
    s = std::max(s, i.Size);
  }
  double largest = 0;
  double total = 0;
  for (const auto& [name, size] : distinct) {
    largest = std::max(largest, static_cast<double>(size));
    total += static_cast<double>(size);
  }
  return 40 * std::min(largest / kScoreLargestClipBytes, 1.0) + 30 * std::min(total / kScoreTotalBytes, 1.0) +
         20 * std::min(duration / kScoreDurationSeconds, 1.0) +
         10 * static_cast<double>(distinct.size()) / static_cast<double>(items.size());
}

Result<PlaylistListing> ListPlaylists(const Context& ctx, std::string_view bdmv_dir) {
  if (bdmv_dir.empty()) return Unexpected(Errorf("playlist: empty path: %w", ErrInvalidInput));
  std::string dir = std::string(bdmv_dir);
  if (IsDiscImagePath(dir)) return listImagePlaylists(ctx, dir);
  std::string playlist_dir = (dir.back() == '/' ? dir : dir + "/") + "PLAYLIST";
  struct stat st {};
  if (::stat(playlist_dir.c_str(), &st) != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) {
      return Unexpected(Errorf("playlist: directory %q not found: %w", playlist_dir, ErrNotFound));
    }
    return Unexpected(Errorf("playlist: stat %q: %w", playlist_dir, files::MakePathError("stat", playlist_dir, e)));
  }
  if (!S_ISDIR(st.st_mode))
    return Unexpected(Errorf("playlist: %q is not a directory: %w", playlist_dir, ErrInvalidInput));
  DIR* d = ::opendir(playlist_dir.c_str());
  if (d == nullptr) {
    return Unexpected(
        Errorf("playlist: read directory %q: %w", playlist_dir, files::MakePathError("open", playlist_dir, errno)));
  }
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  PlaylistListing out;
  // Read once, on the first playlist that needs it.
  std::optional<Result<std::optional<streamListing>>> streams;
  size_t found = 0;
  for (const std::string& name : names) {
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    std::string full = playlist_dir + "/" + name;
    struct stat est {};
    if (::stat(full.c_str(), &est) == 0 && S_ISDIR(est.st_mode)) continue;
    if (!HasExtension(name, ".MPLS")) continue;
    ++found;
    takenPlaylist t = takePlaylistFile(full);
    noteTaken(name, t, out);
    if (!t.parsed) continue;
    if (!streams) {
      streams = readStreamListing(playlist_dir);
      if (!*streams) return Unexpected(Errorf("playlist: parse %q: %w", name, streams->error()));
    }
    std::vector<PlaylistItem> items = std::move(t.parsed->Items);
    if (const std::optional<streamListing>& listing = **streams) {
      std::vector<PlaylistItem> played = matchStreamSizes(*listing, items);
      if (!items.empty()) noteEmptyClips(name, *listing, played, out);
      items = std::move(played);
    }
    addListed(name, std::move(items), t.parsed->Duration, out);
  }
  if (found == 0) return Unexpected(Errorf("playlist: no MPLS files found in %q: %w", playlist_dir, ErrNotFound));
  sortByScore(out.Playlists);
  return out;
}

Result<std::vector<PlaylistInfo>> DiscoverPlaylists(const Context& ctx, std::string_view bdmv_dir) {
  POMEX_ASSIGN_OR_RETURN(PlaylistListing listing, ListPlaylists(ctx, bdmv_dir));
  if (listing.Playlists.empty()) {
    return Unexpected(
        Errorf("playlist: no playlist could be read: %s: %w", strings::Join(listing.Skipped, "; "), ErrNotFound));
  }
  return std::move(listing.Playlists);
}

}  // namespace pomex::filesystem
