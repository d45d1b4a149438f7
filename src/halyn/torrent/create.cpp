/*
 * Builds a .torrent from a file or folder. Create settles the output path, calls CreateTorrent,
 * writes the encoded result and fills the summary. CreateTorrent lets Walker collect the files,
 * sorts them by on-disk path, assigns offsets in that order and has buildWithPieceExp hash the
 * content and encode the info dictionary. If a size limit applies, that build is repeated with
 * doubled pieces until the torrent fits or the ceiling is reached. The sorted order decides both
 * the hashed byte stream and the "files" list, so the two must stay in step.
 */
#include "halyn/torrent/create.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/files.h"
#include "base/format.h"
#include "base/random.h"
#include "base/strings.h"
#include "halyn/preset/preset.h"
#include "halyn/torrent/display.h"
#include "halyn/torrent/hasher.h"
#include "halyn/torrent/patterns.h"
#include "halyn/torrent/piece_length.h"

namespace pomex::halyn::torrent {

namespace {

namespace stdfs = std::filesystem;

// Lexically cleaned, without a trailing slash (except for "/").
std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  std::string s = stdfs::path(p).lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s.empty() ? "." : s;
}

std::string BaseName(std::string_view p) {
  std::string c = CleanPath(p);
  if (c == "/") return "/";
  size_t slash = c.rfind('/');
  return slash == std::string::npos ? c : c.substr(slash + 1);
}

std::string DirName(std::string_view p) {
  std::string c = CleanPath(p);
  size_t slash = c.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return c.substr(0, slash);
}

std::string Join(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

// Uses fputs and no printf call, so a percent sign in a file name is printed as it is.
void Warn(const std::string& text) { std::fputs(text.c_str(), stderr); }

// One collected file with the path that the torrent's "files" shows for it.
struct walkedFile {
  // entry.path is where the bytes are read from, which for a link is its target.
  fileEntry entry;
  std::string visited;
};

// Depth-first walk that gathers the files to hash; Visit and WalkDir call each other once per
// level. The options are held by reference and must outlive the walker.
class Walker {
 public:
  Walker(const CreateOptions& options, std::string root, std::string base)
      : options_(options), root_(std::move(root)), base_(std::move(base)) {}

  Status Run() {
    struct stat st{};
    if (::lstat(root_.c_str(), &st) != 0) return Unexpected(files::MakePathError("lstat", root_, errno));
    return Visit(root_, st);
  }

  std::vector<walkedFile>& files() { return files_; }
  const std::string& contentRoot() const { return content_root_; }
  int64_t total() const { return total_; }

 private:
  // The path as the patterns see it: with base "/data/rel", "/data/rel/A/z.mkv" gives "A/z.mkv"
  // and the base itself gives "". For a single file the base is its folder, which leaves the bare
  // name. lexically_relative returns an empty path when no relation exists, as between an absolute
  // and a relative path.
  Result<std::string> Relative(const std::string& path) const {
    std::string rel = stdfs::path(path).lexically_relative(base_).string();
    if (rel.empty()) {
      return Unexpected(Errorf("error calculating relative path for %q: %w", path,
                               errors::New("Rel: can't make " + path + " relative to " + base_)));
    }
    return rel == "." ? std::string() : rel;
  }

  // Handles one entry. A link is resolved first and st then describes its target, but patterns and
  // listing go on using the link's own path. Skipped entries return success, so a dangling link
  // costs a warning and not the torrent.
  Status Visit(const std::string& path, const struct stat& walk_st) {
    struct stat st = walk_st;
    std::string data_path = path;
    bool is_link = S_ISLNK(st.st_mode);
    if (is_link) {
      std::string target(PATH_MAX, '\0');
      ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
      if (n < 0) {
        Warn(Sprintf("Warning: could not readlink %q: %v\n", path, files::MakePathError("readlink", path, errno)));
        return {};
      }
      // readlink adds no terminating zero; the returned count is the length.
      target.resize(static_cast<size_t>(n));
      // A relative target counts from the link's folder: "../x/t" in "/data/rel" becomes
      // "/data/x/t".
      if (!strings::HasPrefix(target, "/")) target = Join(DirName(path), target);
      target = CleanPath(target);
      if (::stat(target.c_str(), &st) != 0) {
        Warn(Sprintf("Warning: could not stat symlink target %q for link %q: %v\n", target, path,
                     files::MakePathError("stat", target, errno)));
        return {};
      }
      data_path = target;
    }
    POMEX_ASSIGN_OR_RETURN(std::string rel, Relative(path));
    if (S_ISDIR(st.st_mode)) {
      if (shouldIgnoreDir(path) || shouldIgnoreDir(data_path)) return {};
      // The root has an empty relative path, so the patterns are not applied to it.
      if (!rel.empty()) {
        Result<bool> ignore = shouldIgnoreEntry(rel, true, options_.ExcludePatterns, options_.IncludePatterns);
        if (!ignore) return Unexpected(Errorf("error processing directory patterns for %q: %w", path, ignore.error()));
        if (*ignore) return {};
      }
      if (is_link) return {};  // links to folders are never entered
      // Set only for a root that is a folder; it stays empty for a single file, and
      // SplitTorrentPath tests for that.
      if (content_root_.empty() && path == root_) content_root_ = path;
      return WalkDir(path);
    }
    // The patterns run before the type check below, so an ignored pipe gives no warning.
    Result<bool> ignore = shouldIgnoreEntry(rel, false, options_.ExcludePatterns, options_.IncludePatterns);
    if (!ignore) return Unexpected(Errorf("error processing file patterns for %q: %w", path, ignore.error()));
    if (*ignore) return {};
    // Reading a FIFO, socket or device would block or never end.
    if (!S_ISREG(st.st_mode)) {
      Warn(Sprintf("Warning: skipping %q: not a regular file\n", path));
      return {};
    }
    walkedFile wf;
    wf.entry.path = data_path;
    wf.entry.length = static_cast<int64_t>(st.st_size);
    // Offset in walk order; CreateTorrent assigns new ones after sorting.
    wf.entry.offset = total_;
    wf.visited = path;
    total_ += wf.entry.length;
    files_.push_back(std::move(wf));
    return {};
  }

  // Reads all names and closes the folder before descending, so a deep tree does not pile up open
  // handles.
  Status WalkDir(const std::string& dir) {
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return Unexpected(files::MakePathError("open", dir, errno));
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure. Only errno tells them apart, so it is
    // cleared first and saved before closedir can change it.
    errno = 0;
    while (dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      names.emplace_back(name);
    }
    int read_errno = errno;
    ::closedir(d);
    if (read_errno != 0) return Unexpected(files::MakePathError("readdirent", dir, read_errno));
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
      std::string child = Join(dir, name);
      struct stat st{};
      if (::lstat(child.c_str(), &st) != 0) return Unexpected(files::MakePathError("lstat", child, errno));
      POMEX_RETURN_IF_ERROR(Visit(child, st));
    }
    return {};
  }

  const CreateOptions& options_;
  std::string root_;
  std::string base_;
  std::string content_root_;
  std::vector<walkedFile> files_;
  int64_t total_ = 0;
};

// References into CreateTorrent's locals, shared by all attempts at a piece length; it must not
// outlive that call.
struct BuildInput {
  const CreateOptions& options;
  const std::string& root;
  const std::string& name;
  const std::vector<walkedFile>& files;
  const std::string& content_root;
  int64_t total;
};

std::unique_ptr<Displayer> MakeDisplayer(const CreateOptions& options) {
  if (options.Progress) return std::make_unique<callbackDisplayer>(options.Progress);
  auto d = std::make_unique<Display>(Formatter(options.Verbose || options.InfoOnly));
  d->SetQuiet(options.Quiet || options.InfoOnly);
  return d;
}

// Works from the visited path, so a link is listed where it sits: "/data/rel/A/z.mkv" under
// "/data/rel" gives {"A", "z.mkv"}.
std::vector<std::string> SplitTorrentPath(const std::string& visited, const std::string& content_root) {
  std::string rel = content_root.empty() ? visited : stdfs::path(visited).lexically_relative(content_root).string();
  return strings::Split(rel, "/");
}

Status buildWithPieceExp(const BuildInput& in, unsigned exp, MetaInfo& meta) {
  const int64_t piece_len = int64_t{1} << exp;
  // Rounded up, since the last piece may be short: 70000 bytes in pieces of 32768 give 102767 /
  // 32768 = 3.
  const int64_t num_pieces = (in.total + piece_len - 1) / piece_len;
  std::unique_ptr<Displayer> display = MakeDisplayer(in.options);
  std::vector<fileEntry> entries;
  entries.reserve(in.files.size());
  for (const walkedFile& f : in.files) entries.push_back(f.entry);
  // The hasher gets a bare pointer to display, which is declared earlier and so destroyed later.
  std::unique_ptr<pieceHasher> hasher =
      NewPieceHasher(std::move(entries), piece_len, num_pieces, display.get(), in.options.FailOnSeasonPackWarning);
  POMEX_RETURN_IF_ERROR(hasher->hashPieces(in.options.Workers));

  bencode::Dict info;
  info.emplace("name", in.name);
  info.emplace("piece length", piece_len);
  info.emplace("private", int64_t{in.options.IsPrivate ? 1 : 0});
  if (!in.options.Source.empty()) info.emplace("source", in.options.Source);
  info.emplace("pieces", hasher->pieceHashStorage());
  auto file_list = [&] {
    bencode::List list;
    for (const walkedFile& f : in.files) {
      bencode::Dict fd;
      fd.emplace("length", f.entry.length);
      std::vector<std::string> elems = SplitTorrentPath(f.visited, in.content_root);
      fd.emplace("path", bencode::List(elems.begin(), elems.end()));
      list.emplace_back(std::move(fd));
    }
    return list;
  };
  // One file can come from a file path or from a folder that holds just one; only the root's type
  // decides between "length" and "files".
  if (in.files.size() == 1) {
    struct stat st{};
    if (::stat(in.root.c_str(), &st) != 0) {
      return Unexpected(Errorf("error checking path: %w", files::MakePathError("stat", in.root, errno)));
    }
    if (S_ISDIR(st.st_mode)) {
      info.emplace("files", file_list());
    } else {
      info.emplace("length", in.files.front().entry.length);
    }
  } else {
    info.emplace("files", file_list());
  }
  // Fresh random text gives equal content a different info hash. Its length is fixed, so a retry
  // does not change the size through it.
  if (in.options.Entropy) {
    Result<std::string> entropy = generateRandomString();
    if (!entropy) return Unexpected(Errorf("error adding entropy: %w", entropy.error()));
    info.emplace("entropy", *entropy);
  }
  meta.InfoBytes = bencode::Encode(bencode::Value(std::move(info)));
  meta.UrlList = in.options.WebSeeds;
  return {};
}

}  // namespace

std::string CreatedByText(std::string_view version) {
  return Sprintf("halyn/%s (%s)", version, kProjectURL);
}

Result<std::string> generateRandomString() {
  auto text = random::Hex(kEntropyBytes);
  if (!text) return Unexpected(errors::New("random source failed"));
  return *text;
}

Result<Torrent> CreateTorrent(const CreateOptions& options) {
  // Only "/" separates on Linux, so the walk root is the path as given.
  const std::string root = CleanPath(options.Path);
  const std::string name = options.Name.empty() ? BaseName(root) : options.Name;

  MetaInfo meta;
  meta.Comment = options.Comment;
  if (!options.TrackerURLs.empty()) {
    meta.Announce = options.TrackerURLs.front();
    // Two or more trackers form one tier each, the first included; a single one is left to
    // Announce alone.
    if (options.TrackerURLs.size() >= 2) {
      for (const std::string& url : options.TrackerURLs) meta.AnnounceList.push_back({url});
    }
  }
  if (!options.NoCreator) meta.CreatedBy = CreatedByText(options.Version);
  if (!options.NoDate) {
    meta.CreationDate =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  }

  struct stat st{};
  if (::stat(root.c_str(), &st) != 0) {
    return Unexpected(Errorf("error checking path: %w", files::MakePathError("stat", root, errno)));
  }
  const std::string base = S_ISDIR(st.st_mode) ? root : DirName(root);
  // The names collected and in below refer into walker, so it has to live until the last build.
  Walker walker(options, root, base);
  if (Status walked = walker.Run(); !walked) return Unexpected(Errorf("error walking path: %w", walked.error()));

  std::vector<walkedFile>& collected = walker.files();
  // Whole paths sort differently from the walk's name by name order: "a-b/x" comes before "a/x",
  // as "-" is less than "/". Two links to one target have equal keys and keep their walk order.
  std::stable_sort(collected.begin(), collected.end(),
                   [](const walkedFile& a, const walkedFile& b) { return a.entry.path < b.entry.path; });
  int64_t offset = 0;
  for (walkedFile& f : collected) {
    // Lengths 6, 2, 0 and 4 give offsets 0, 6, 8 and 8, and a total of 12.
    f.entry.offset = offset;
    offset += f.entry.length;
  }
  if (offset == 0) {
    return Unexpected(
        Errorf("input path %q contains no files or only empty files, cannot create torrent", root));
  }
  POMEX_ASSIGN_OR_RETURN(unsigned exp, choosePieceExp(options, offset));

  BuildInput in{options, root, name, collected, walker.contentRoot(), offset};
  POMEX_RETURN_IF_ERROR(buildWithPieceExp(in, exp, meta));
  const uint64_t limit = torrentSizeLimit(options);
  if (limit == 0) return Torrent(std::move(meta));

  const unsigned ceiling = sizeLimitCeiling(options);
  // The whole encoded file counts against the limit, trackers and comment included, not just the
  // info part.
  uint64_t size = meta.Encode().size();
  // Each step doubles the piece length and about halves the 20-byte hashes: 1 GiB takes 20480
  // bytes of them at 2^20 and 10240 at 2^21. It also hashes all content again. Testing the ceiling
  // before the increment keeps a retry from going past it.
  while (size > limit) {
    if (exp >= ceiling) {
      return Unexpected(Errorf("unable to create torrent under size limit (%.1f KiB) even with maximum piece length",
                               static_cast<double>(limit) / 1024));
    }
    if (options.Verbose || options.InfoOnly) {
      Display d{Formatter(true)};
      d.SetQuiet(options.Quiet || options.InfoOnly);
      d.ShowWarning(Sprintf("increasing piece length to reduce torrent size (current: %.1f KiB, limit: %.1f KiB)",
                            static_cast<double>(size) / 1024, static_cast<double>(limit) / 1024));
    }
    ++exp;
    POMEX_RETURN_IF_ERROR(buildWithPieceExp(in, exp, meta));
    size = meta.Encode().size();
  }
  return Torrent(std::move(meta));
}

// Works on its own copy of the options, because an empty Name is filled in here and then serves
// both the file name and the torrent.
Result<TorrentInfo> Create(CreateOptions options) {
  struct stat st{};
  if (::stat(options.Path.c_str(), &st) != 0) {
    return Unexpected(Errorf("invalid path %q: %w", options.Path, files::MakePathError("stat", options.Path, errno)));
  }
  if (options.Name.empty()) options.Name = BaseName(options.Path);
  std::string base_name = options.Name;
  // Only a sole tracker gives a prefix: host "tracker.example.org" and name "Movie.mkv" make
  // "example_Movie.mkv".
  if (options.TrackerURLs.size() == 1 && !options.SkipPrefix) {
    base_name = preset::GetDomainPrefix(options.TrackerURLs.front()) + "_" + options.Name;
  }
  std::string out;
  if (!options.OutputDir.empty()) {
    out = Join(options.OutputDir, base_name + ".torrent");
  } else if (!options.OutputPath.empty()) {
    out = options.OutputPath;
    // The suffix test minds letter case: "X.TORRENT" becomes "X.TORRENT.torrent".
    if (!strings::HasSuffix(out, ".torrent")) out += ".torrent";
  } else {
    out = base_name + ".torrent";
  }
  // Made before the hashing, so a folder that cannot be created fails at once.
  if (!options.OutputDir.empty()) {
    if (Status made = files::MkdirAll(options.OutputDir, kOutputDirMode); !made) {
      return Unexpected(Errorf("error creating output directory %q: %w", options.OutputDir, made.error()));
    }
  }
  POMEX_ASSIGN_OR_RETURN(Torrent torrent, CreateTorrent(options));

  // Staged and renamed, so that no reader ever sees a half-written torrent.
  std::string encoded = torrent.Meta().Encode();
  if (Status written = files::WriteFileAtomic(out, encoded, kTorrentFileMode); !written) {
    return Unexpected(Errorf("error writing torrent file: %w", written.error()));
  }
  Info info = torrent.GetInfo();
  TorrentInfo result;
  result.Meta = torrent.Meta();
  result.Path = out;
  result.InfoHash = torrent.Meta().InfoHashHex();
  result.Announce = options.TrackerURLs.empty() ? std::string() : options.TrackerURLs.front();
  // Length is 0 for a folder, and the file count below is 0 for a single file.
  result.Size = info.Length;
  result.Files = static_cast<int64_t>(info.Files.size());
  ShowTorrentSummary(options, torrent, info);
  return result;
}

}  // namespace pomex::halyn::torrent
