#include "filesystem/playlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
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
  if (result.empty() || result.front().Size == 0) result = listing.all;
  std::stable_sort(result.begin(), result.end(),
                   [](const PlaylistItem& a, const PlaylistItem& b) { return a.File < b.File; });
  return result;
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

// A Blu-ray disc image: its playlists and stream files as the analyser's disc model lists them
// from the image's own file system.
Result<std::vector<PlaylistInfo>> discoverImagePlaylists(const Context& ctx, const std::string& image) {
  auto disc = bdinfo::BDROM::New(image, bdinfo::DefaultSettings(""));
  if (!disc) return Unexpected(Errorf("playlist: open disc image %q: %w", image, disc.error()));
  std::vector<std::pair<std::string, int64_t>> streams;
  for (const auto& [name, f] : (*disc)->StreamFiles) {
    if (f->FileInfo) streams.emplace_back(f->FileInfo->Name(), f->FileInfo->Length());
  }
  std::sort(streams.begin(), streams.end());
  streamListing listing;
  for (const auto& [name, size] : streams) listing.add(name, size);
  std::vector<bdinfo::FileInfoPtr> files;
  for (const auto& [name, p] : (*disc)->PlaylistFiles) {
    if (p->FileInfo) files.push_back(p->FileInfo);
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a->Name() < b->Name(); });
  std::vector<PlaylistInfo> out;
  for (const auto& f : files) {
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    auto bytes = bdinfo::ReadWholeFile(f);
    if (!bytes) return Unexpected(Errorf("playlist: parse %q: %w", f->Name(), bytes.error()));
    auto parsed = parsePlaylistBytes(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!parsed) return Unexpected(Errorf("playlist: parse %q: %w", f->Name(), parsed.error()));
    PlaylistInfo info;
    info.File = f->Name();
    info.Duration = parsed->Duration;
    info.Items = matchStreamSizes(listing, parsed->Items);
    info.Score = calculatePlaylistScore(info.Items, parsed->Duration);
    out.push_back(std::move(info));
  }
  (*disc)->Close();
  if (out.empty()) return Unexpected(Errorf("playlist: no MPLS files found in %q: %w", image, ErrNotFound));
  std::stable_sort(out.begin(), out.end(),
                   [](const PlaylistInfo& a, const PlaylistInfo& b) { return a.Score > b.Score; });
  return out;
}

}  // namespace

bool IsDiscImagePath(std::string_view path) {
  if (!HasExtension(path, ".ISO")) return false;
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::vector<PlaylistItem>> attachStreamSizes(const std::string& playlist_dir, std::vector<PlaylistItem> items) {
  std::string stream_dir = ParentDir(playlist_dir) + "/STREAM";
  DIR* d = ::opendir(stream_dir.c_str());
  if (d == nullptr) {
    int e = errno;
    if (e == ENOENT) return items;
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
  return matchStreamSizes(listing, items);
}

Result<ParsedPlaylist> ParseMPLS(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(Errorf("open MPLS playlist: %w", files::MakePathError("open", path, errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Result<std::string> bytes = readPlaylistBytes(fd);
  if (!bytes) {
    return Unexpected(
        Errorf("failed to load movie playlist header: %w", Errorf("failed to read MPLS header: %w", bytes.error())));
  }
  POMEX_ASSIGN_OR_RETURN(ParsedPlaylist out, parsePlaylistBytes(*bytes));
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

Result<std::vector<PlaylistInfo>> DiscoverPlaylists(const Context& ctx, std::string_view bdmv_dir) {
  if (bdmv_dir.empty()) return Unexpected(Errorf("playlist: empty path: %w", ErrInvalidInput));
  std::string dir = std::string(bdmv_dir);
  if (IsDiscImagePath(dir)) return discoverImagePlaylists(ctx, dir);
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
  std::vector<PlaylistInfo> out;
  for (const std::string& name : names) {
    if (ctx.Done()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    std::string full = playlist_dir + "/" + name;
    struct stat est {};
    if (::stat(full.c_str(), &est) == 0 && S_ISDIR(est.st_mode)) continue;
    if (!HasExtension(name, ".MPLS")) continue;
    Result<ParsedPlaylist> parsed = ParseMPLS(full);
    if (!parsed) return Unexpected(Errorf("playlist: parse %q: %w", name, parsed.error()));
    PlaylistInfo info;
    info.File = name;
    info.Duration = parsed->Duration;
    info.Score = calculatePlaylistScore(parsed->Items, parsed->Duration);
    info.Items = std::move(parsed->Items);
    out.push_back(std::move(info));
  }
  if (out.empty()) return Unexpected(Errorf("playlist: no MPLS files found in %q: %w", playlist_dir, ErrNotFound));
  std::stable_sort(out.begin(), out.end(),
                   [](const PlaylistInfo& a, const PlaylistInfo& b) { return a.Score > b.Score; });
  return out;
}

}  // namespace pomex::filesystem
