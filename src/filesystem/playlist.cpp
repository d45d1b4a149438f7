#include "filesystem/playlist.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/error.h"

namespace pomex::filesystem {

namespace {


const Error errEOF = errors::New("EOF");

// Reads fields one request at a time; a field cut short by the end of the file reads its missing
// bytes as zero, a read that finds nothing left is an error.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd) {}
  Result<std::string> Read(size_t n) {
    std::string buf(n, '\0');
    ssize_t got;
    do {
      got = ::read(fd_, buf.data(), n);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return Unexpected(files::MakePathError("read", "", errno));
    if (got == 0 && n > 0) return Unexpected(errEOF);
    return buf;
  }
  Result<uint32_t> U32() {
    POMEX_ASSIGN_OR_RETURN(std::string b, Read(4));
    return (uint32_t{static_cast<unsigned char>(b[0])} << 24) | (uint32_t{static_cast<unsigned char>(b[1])} << 16) |
           (uint32_t{static_cast<unsigned char>(b[2])} << 8) | uint32_t{static_cast<unsigned char>(b[3])};
  }
  Result<uint16_t> U16() {
    POMEX_ASSIGN_OR_RETURN(std::string b, Read(2));
    return static_cast<uint16_t>((static_cast<unsigned char>(b[0]) << 8) | static_cast<unsigned char>(b[1]));
  }
  Result<int64_t> Tell() {
    off_t p = ::lseek(fd_, 0, SEEK_CUR);
    if (p < 0) return Unexpected(files::MakePathError("seek", "", errno));
    return static_cast<int64_t>(p);
  }
  Status Seek(int64_t pos) {
    if (::lseek(fd_, static_cast<off_t>(pos), SEEK_SET) < 0) return Unexpected(files::MakePathError("seek", "", errno));
    return {};
  }

 private:
  int fd_;
};

uint32_t BE32(std::string_view b, size_t at) {
  return (uint32_t{static_cast<unsigned char>(b[at])} << 24) | (uint32_t{static_cast<unsigned char>(b[at + 1])} << 16) |
         (uint32_t{static_cast<unsigned char>(b[at + 2])} << 8) | uint32_t{static_cast<unsigned char>(b[at + 3])};
}

Result<MoviePlaylistHeader> loadMoviePlaylist(Reader& r) {
  Result<std::string> b = r.Read(kMPLSHeaderSize);
  if (!b) return Unexpected(Errorf("failed to read MPLS header: %w", b.error()));
  MoviePlaylistHeader h;
  h.TypeIndicator = b->substr(0, 4);
  h.VersionNumber = b->substr(4, 4);
  if (h.TypeIndicator != "MPLS") return Unexpected(Errorf("invalid MPLS signature: %s", h.TypeIndicator));
  h.PlaylistStartAddress = BE32(*b, 8);
  h.PlaylistMarkStartAddress = BE32(*b, 12);
  h.ExtensionDataStartAddress = BE32(*b, 16);
  return h;
}

// nullopt-like: an item with an empty name and `present` false for a zero-length item.
Result<std::pair<bool, PlaylistItemInfo>> loadPlayItem(Reader& r) {
  Result<int64_t> p = r.Tell();
  if (!p) return Unexpected(Errorf("failed to get file position: %w", p.error()));
  Result<uint16_t> len = r.U16();
  if (!len) return Unexpected(Errorf("failed to read play item length: %w", len.error()));
  if (*len == 0) {
    if (Status s = r.Seek(*p + 2); !s) return Unexpected(Errorf("failed to seek past empty item: %w", s.error()));
    return std::make_pair(false, PlaylistItemInfo{});
  }
  PlaylistItemInfo item;
  Result<std::string> name = r.Read(5);
  if (!name) return Unexpected(Errorf("failed to read clip name: %w", name.error()));
  item.ClipName = std::string(strings::TrimSpace(std::string_view(name->c_str())));
  if (Result<std::string> s = r.Read(4); !s) return Unexpected(Errorf("failed to read clip_codec_identifier: %w", s.error()));
  if (Result<uint16_t> s = r.U16(); !s) return Unexpected(Errorf("failed to read misc_flags_1: %w", s.error()));
  if (Result<std::string> s = r.Read(1); !s) return Unexpected(Errorf("failed to read ref_to_stcid: %w", s.error()));
  Result<uint32_t> in = r.U32();
  if (!in) return Unexpected(Errorf("failed to read intime: %w", in.error()));
  Result<uint32_t> out = r.U32();
  if (!out) return Unexpected(Errorf("failed to read outtime: %w", out.error()));
  item.InTime = *in;
  item.OutTime = *out;
  if (Status s = r.Seek(*p + 2 + *len); !s) return Unexpected(Errorf("failed to seek to next item: %w", s.error()));
  return std::make_pair(true, item);
}

Result<PlaylistData> loadPlaylist(Reader& r) {
  PlaylistData d;
  Result<uint32_t> len = r.U32();
  if (!len) return Unexpected(Errorf("failed to read playlist length: %w", len.error()));
  d.Length = *len;
  if (d.Length == 0) return d;
  if (Result<uint16_t> s = r.U16(); !s) return Unexpected(Errorf("failed to read reserved: %w", s.error()));
  Result<uint16_t> n = r.U16();
  if (!n) return Unexpected(Errorf("failed to read nb_play_items: %w", n.error()));
  d.NbPlayItems = *n;
  Result<uint16_t> sub = r.U16();
  if (!sub) return Unexpected(Errorf("failed to read nb_sub_paths: %w", sub.error()));
  d.NbSubPaths = *sub;
  for (int i = 0; i < d.NbPlayItems; ++i) {
    auto item = loadPlayItem(r);
    if (!item) return Unexpected(Errorf("failed to load play item %d: %w", i, item.error()));
    if (item->first) d.PlayItems.push_back(item->second);
  }
  return d;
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
  std::map<std::string, int64_t> sizes;
  std::vector<PlaylistItem> all;  // each file once, lower-case names compared
  std::set<std::string> seen_lower;
  for (const std::string& n : names) {
    if (!HasExtension(n, ".M2TS")) continue;
    struct stat st{};
    std::string full = stream_dir + "/" + n;
    if (::stat(full.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    auto size = static_cast<int64_t>(st.st_size);
    std::string lower = strings::ToLower(n);
    sizes[n] = size;
    sizes[lower] = size;
    if (seen_lower.insert(lower).second) all.push_back({n, size});
  }
  std::vector<PlaylistItem> result;
  for (const PlaylistItem& item : items) {
    auto it = sizes.find(item.File);
    if (it != sizes.end()) {
      result.push_back({item.File, it->second});
    } else if (result.empty()) {
      result.push_back({item.File, 0});
    }
  }
  if (result.empty() || result.front().Size == 0) result = std::move(all);
  std::stable_sort(result.begin(), result.end(),
                   [](const PlaylistItem& a, const PlaylistItem& b) { return a.File < b.File; });
  return result;
}

Result<ParsedPlaylist> ParseMPLS(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(Errorf("open MPLS playlist: %w", files::MakePathError("open", path, errno)));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  Reader r(fd);
  Result<MoviePlaylistHeader> h = loadMoviePlaylist(r);
  if (!h) return Unexpected(Errorf("failed to load movie playlist header: %w", h.error()));
  if (Status s = r.Seek(h->PlaylistStartAddress); !s) return Unexpected(Errorf("failed to seek to playlist: %w", s.error()));
  Result<PlaylistData> data = loadPlaylist(r);
  if (!data) return Unexpected(Errorf("failed to load playlist: %w", data.error()));
  ParsedPlaylist out;
  std::vector<PlaylistItem> items;
  for (const PlaylistItemInfo& pi : data->PlayItems) {
    if (pi.ClipName.empty()) continue;
    out.Duration += static_cast<double>(static_cast<uint32_t>(pi.OutTime - pi.InTime)) / kMPLSTicksPerSecond;
    items.push_back({pi.ClipName + ".m2ts", 0});
  }
  POMEX_ASSIGN_OR_RETURN(out.Items, attachStreamSizes(ParentDir(path), std::move(items)));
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
  std::string playlist_dir = (dir.back() == '/' ? dir : dir + "/") + "PLAYLIST";
  struct stat st{};
  if (::stat(playlist_dir.c_str(), &st) != 0) {
    int e = errno;
    if (e == ENOENT || e == ENOTDIR) {
      return Unexpected(Errorf("playlist: directory %q not found: %w", playlist_dir, ErrNotFound));
    }
    return Unexpected(Errorf("playlist: stat %q: %w", playlist_dir, files::MakePathError("stat", playlist_dir, e)));
  }
  if (!S_ISDIR(st.st_mode)) return Unexpected(Errorf("playlist: %q is not a directory: %w", playlist_dir, ErrInvalidInput));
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
    struct stat est{};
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
  std::stable_sort(out.begin(), out.end(), [](const PlaylistInfo& a, const PlaylistInfo& b) { return a.Score > b.Score; });
  return out;
}

}  // namespace pomex::filesystem
