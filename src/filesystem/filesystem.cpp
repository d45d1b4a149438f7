/*
 * Resolves and checks paths, recognises disc folders and disc images, lists a release's video
 * files, adds up its size and copies files. Scans of whole trees go through one recursive Walk,
 * which its visitor steers: any error the visitor returns ends the walk and comes back unchanged.
 * Functions that take a Context look at it between entries and wrap its error, so callers can
 * still tell a cancellation from a failure. Disc images are opened by the bdinfo readers, whose
 * refusals unreadableImage puts into words.
 */
#include "filesystem/filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <set>

#include "base/error.h"
#include "base/files.h"
#include "base/format.h"
#include "base/missing_path.h"
#include "base/strings.h"
#include "bdinfo/bdrom/disc.h"
#include "bdinfo/fs/fs.h"
#include "bdinfo/fs/udf/udf.h"
#include "filesystem/playlist.h"
#include "pathutil/pathutil.h"

namespace pomex::filesystem {

namespace {

// Stops the disc walk at the first marker; never leaves DetectDiscType.
const Error errDiscTypeFound = errors::New("disc type found");

// Entries are lower case and include the dot, so a name must be lowered before it is looked up.
// The set is built on first use.
const std::set<std::string>& VideoExtensions() {
  static const std::set<std::string> exts = {".mkv", ".mp4", ".ts"};
  return exts;
}

Error EmptyPath() { return Errorf("filesystem: empty path: %w", ErrInvalidInput); }

Error Canceled(const Context& ctx) { return Errorf("context canceled: %w", ctx.Err()); }

// Looks through wrapping, so it still recognises what Canceled returns after more text has been
// put around it.
bool IsCancellation(const Error& err) { return errors::Is(err, ErrCanceled) || errors::Is(err, ErrDeadlineExceeded); }

// A status read following links: not-found wraps the sentinel.
Status StatPath(const std::string& path, struct stat& st) {
  if (::stat(path.c_str(), &st) == 0) return {};
  int e = errno;
  // ENOTDIR counts as missing too: in "/a/film.mkv/x" a file stands where a folder would have to
  // be, so nothing can exist at that path.
  if (e == ENOENT || e == ENOTDIR) return Unexpected(files::MissingPath("filesystem", path));
  return Unexpected(Errorf("filesystem: path %q: %w", path, files::MakePathError("stat", path, e)));
}

// Adds no second slash: "/" and "a" give "/a". An empty folder leaves the name relative.
std::string JoinPath(const std::string& dir, const std::string& name) {
  return dir.empty() || dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Reads the whole folder and closes it before returning, so a deep Walk holds no chain of open
// folders. The sort gives Walk its fixed order.
Result<std::vector<std::string>> ReadNames(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return Unexpected(files::MakePathError("open", dir, errno));
  std::vector<std::string> names;
  // readdir returns null both at the end and on failure; errno alone tells them apart, so it must
  // start at zero.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string_view n = e->d_name;
    if (n != "." && n != "..") names.emplace_back(n);
  }
  // Saved here because closedir may overwrite errno.
  int err = errno;
  ::closedir(d);
  if (err != 0) return Unexpected(files::MakePathError("readdirent", dir, err));
  std::sort(names.begin(), names.end());
  return names;
}

// Depth first, each folder before its entries, names in byte order, links never entered. The
// visitor gets each entry's own status, or the failure the walk met for it.
using Visitor = std::function<Status(const std::string& path, const struct stat* st, const Error& walk_err)>;

// A visitor must look at walk_err before st, which is null when lstat failed. Returning success
// for a failure skips that entry and lets the walk go on. A folder whose listing fails is visited
// twice: first as a plain entry, then with the error.
Status Walk(const std::string& path, const Visitor& visit) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return visit(path, nullptr, files::MakePathError("lstat", path, errno));
  POMEX_RETURN_IF_ERROR(visit(path, &st, Error()));
  if (!S_ISDIR(st.st_mode)) return {};
  Result<std::vector<std::string>> names = ReadNames(path);
  if (!names) return visit(path, &st, names.error());
  for (const std::string& n : *names) POMEX_RETURN_IF_ERROR(Walk(JoinPath(path, n), visit));
  return {};
}

// A path that ends in "/" gives an empty name.
std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Why a disc image could not be read as a disc, in words: which reader refused it and why, with
// the reader's failure as its cause.
Error unreadableImage(const std::string& path, const Error& err) {
  std::string reader = "UDF";
  std::string why;
  if (errors::Is(err, bdinfo::ErrOnlyISO9660)) {
    why = "has no UDF file system (it is ISO 9660 only)";
  } else if (errors::Is(err, bdinfo::ErrNotUDF)) {
    why = "has no UDF file system";
  } else if (errors::Is(err, bdinfo::ErrImageCutShort)) {
    why = "is cut short: the image ends before its volume does";
  } else if (errors::Is(err, bdinfo::ErrNoDiscFolder)) {
    why = "holds neither BDMV nor VIDEO_TS";
  } else if (errors::Is(err, bdinfo::ErrNoBDStructure)) {
    reader = "Blu-ray";
    why = "holds no Blu-ray structure (a BDMV folder with PLAYLIST and CLIPINF)";
  } else if (errors::Is(err, files::ErrPermission)) {
    why = "may not be read (permission denied)";
  } else {
    // Any error not tested above ends here; the cause attached below keeps the detail.
    why = "has a damaged UDF file system";
  }
  return errors::Wrapped(
      Sprintf("filesystem: %s could not be read as a disc: the %s reader says it %s", BaseName(path), reader, why),
      {err});
}

// Adds up the lengths of regular files, not the disk blocks they use: a sparse file counts in
// full, and a file with two hard links in the tree counts twice. Links met inside the tree add
// nothing. A root that is a plain file but no disc image gives 0.
Result<int64_t> discTreeSize(const Context& ctx, const std::string& root) {
  struct stat st {};
  POMEX_RETURN_IF_ERROR(StatPath(root, st));
  // A disc image is the disc: its size is the file's.
  if (!S_ISDIR(st.st_mode)) return IsDiscImagePath(root) ? static_cast<int64_t>(st.st_size) : int64_t{0};
  int64_t total = 0;
  Status walked = Walk(root, [&](const std::string& path, const struct stat* est, const Error& err) -> Status {
    if (err) {
      if (errors::Is(err, files::ErrNotExist)) return {};  // vanished during the walk
      return Unexpected(err);
    }
    if (ctx.Done()) return Unexpected(Canceled(ctx));
    if (S_ISDIR(est->st_mode)) return {};
    struct stat own {};
    // The entry may have gone since the walk looked at it; it then counts as nothing, like one the
    // walk itself finds missing.
    if (::lstat(path.c_str(), &own) != 0) return {};
    if (S_ISREG(own.st_mode)) total += static_cast<int64_t>(own.st_size);
    return {};
  });
  if (!walked) {
    if (IsCancellation(walked.error()))
      return Unexpected(Errorf("filesystem: size walk interrupted: %w", walked.error()));
    return Unexpected(Errorf("filesystem: size walk: %w", walked.error()));
  }
  return total;
}

}  // namespace

// Puts a relative path behind the current folder: "a.mkv" in /data becomes "/data/a.mkv". The path
// need not exist.
Result<std::string> AbsolutePath(std::string_view path) {
  std::string p(path);
  if (!strings::HasPrefix(p, "/")) {
    std::string cwd(4096, '\0');
    if (::getcwd(cwd.data(), cwd.size()) == nullptr) return Unexpected(files::MakePathError("getwd", "", errno));
    // getcwd fills just the front of the buffer. Without the cut, its zero padding would sit
    // between the folder and the name.
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    p = JoinPath(cwd, p);
  }
  return pathutil::Clean(p);
}

// A null logger is replaced here, so the methods can use logger_ without checking it.
Validator::Validator(std::shared_ptr<api::Logger> logger) : logger_(std::move(logger)) {
  if (!logger_) logger_ = std::make_shared<api::NopLogger>();
}

std::shared_ptr<Validator> NewValidator() { return std::make_shared<Validator>(std::make_shared<api::NopLogger>()); }

std::shared_ptr<Validator> NewValidatorWithLogger(std::shared_ptr<api::Logger> logger) {
  return std::make_shared<Validator>(std::move(logger));
}

// All or nothing: the first blank, unresolvable or missing path fails the whole call. On success
// the answer has one absolute path per input, in the same order, with duplicates kept. Files and
// folders both pass.
Result<std::vector<std::string>> Validator::ValidatePaths(const Context& ctx, std::vector<std::string> paths) {
  if (paths.empty()) return Unexpected(ErrInvalidInput);
  logger_->Debugf("filesystem: validating %d paths", static_cast<int64_t>(paths.size()));
  std::vector<std::string> out;
  for (const std::string& raw : paths) {
    if (ctx.Done()) return Unexpected(Canceled(ctx));
    std::string_view trimmed = strings::TrimSpace(raw);
    if (trimmed.empty()) return Unexpected(EmptyPath());
    Result<std::string> abs = AbsolutePath(trimmed);
    if (!abs) return Unexpected(Errorf("filesystem: resolve path: %w", abs.error()));
    logger_->Tracef("filesystem: resolved %s", *abs);
    struct stat st {};
    POMEX_RETURN_IF_ERROR(StatPath(*abs, st));
    out.push_back(*abs);
  }
  logger_->Debugf("filesystem: validated %d paths", static_cast<int64_t>(out.size()));
  return out;
}

// Answers an empty text, not an error, for a file or folder that is no disc.
Result<std::string> DetectDiscType(const Context& ctx, std::string_view path) {
  std::string p(strings::TrimSpace(path));
  if (p.empty()) return Unexpected(EmptyPath());
  struct stat st {};
  POMEX_RETURN_IF_ERROR(StatPath(p, st));
  if (!S_ISDIR(st.st_mode)) {
    // A disc image is a disc when a disc reader finds its structure inside. An image none can
    // read is no release either: saying why now spares failures in later steps.
    if (!IsDiscImagePath(p)) return std::string();
    // An image is the disc its file system holds.
    auto kind = bdinfo::InspectDiscImage(p);
    if (!kind) return Unexpected(unreadableImage(p, kind.error()));
    if (*kind == bdinfo::DiscImageKind::kDVD) return std::string(kDiscTypeDVD);
    // Opening the disc is the test, so it is closed again at once and just the success counts.
    auto disc = bdinfo::BDROM::New(p, bdinfo::DefaultSettings(""));
    if (!disc) return Unexpected(unreadableImage(p, disc.error()));
    (*disc)->Close();
    return std::string(kDiscTypeBDMV);
  }
  std::string found;
  // The first marker in walk order decides. Beside each other, BDMV comes before VIDEO_TS in byte
  // order; but with "A/VIDEO_TS" and "BDMV", the walk enters "A" first and the answer is the DVD
  // type.
  Status walked = Walk(p, [&](const std::string& entry, const struct stat* est, const Error& err) -> Status {
    if (err) return Unexpected(err);
    if (ctx.Done()) return Unexpected(Canceled(ctx));
    if (!S_ISDIR(est->st_mode)) return {};
    // The root is visited as well; given as "/d/BDMV/", it would have an empty base name without
    // the cleaning.
    std::string name = BaseName(pathutil::Clean(entry));
    if (strings::ToUpper(name) == kDiscTypeBDMV) {
      found = kDiscTypeBDMV;
    } else if (name == "VIDEO_TS") {
      found = kDiscTypeDVD;
    } else if (name == "HVDVD_TS") {
      found = kDiscTypeHDDVD;
    }
    return found.empty() ? Status() : Unexpected(errDiscTypeFound);
  });
  // The comparison relies on Walk handing back the visitor's error as it is; wrapping it there
  // would turn every disc found into a failure.
  if (walked || walked.error() == errDiscTypeFound) return found;
  if (IsCancellation(walked.error()))
    return Unexpected(Errorf("filesystem: scan disc interrupted: %w", walked.error()));
  return Unexpected(Errorf("filesystem: scan disc: %w", walked.error()));
}

// Lists the image's VIDEO_TS folder together with the place of each file's bytes in the image, so
// the folder can be opened from the image without mounting or unpacking it.
Result<dvdvideo::videots::Folder> OpenImageVideoTS(const std::string& imagePath) {
  namespace videots = dvdvideo::videots;
  auto fail = [&](const Error& err) { return Unexpected(unreadableImage(imagePath, err)); };
  auto reader = bdinfo::UDFReader::Open(imagePath);
  if (!reader) return fail(reader.error());
  auto root = (*reader)->ReadDirectory("/");
  if (!root) return fail(root.error());
  auto dirs = (*root)->GetDirectories();
  if (!dirs) return fail(dirs.error());
  std::shared_ptr<bdinfo::UDFDirectory> videoTS;
  for (const auto& d : *dirs) {
    if (bdinfo::EqualFoldName(d->Name, "VIDEO_TS")) videoTS = d;
  }
  if (!videoTS) return fail(bdinfo::ErrNoDiscFolder);
  std::vector<videots::ImageEntry> entries;
  auto subdirs = videoTS->GetDirectories();
  if (!subdirs) return fail(subdirs.error());
  for (const auto& d : *subdirs) entries.push_back({d->Name, videots::EntryType::Directory, 0, {}});
  auto files = videoTS->GetFiles();
  if (!files) return fail(files.error());
  for (const auto& f : *files) {
    videots::ImageEntry e{f->Name, videots::EntryType::File, f->Size(), {}};
    // Data kept inside its entry has no stretch of the image to read: no file a reader takes.
    auto extents = f->Extents();
    if (!extents) e.Type = videots::EntryType::Other;
    // Each extent ties a stretch of the file to its place in the image, so a file stored in two
    // pieces gets two. A file without extents gets an empty list.
    for (const auto& x : extents.value_or(std::vector<bdinfo::UDFExtent>{}))
      e.Extents.push_back({x.FileOffset, x.Length, x.ImageOffset});
    entries.push_back(std::move(e));
  }
  // The second argument joins the image path and the folder name as the image spells it, such as
  // "/d/x.iso/VIDEO_TS". The operating system cannot open that path.
  return videots::Folder::OpenImage(imagePath, imagePath + "/" + videoTS->Name, std::move(entries));
}

// A disc type that is not blank selects the size of the whole tree, and the lists are ignored.
// Otherwise the files in file_list are added up, and video_path stands in when that list has no
// entry that is not blank.
Result<int64_t> SourceSize(const Context& ctx, std::string_view source_path, std::string_view disc_type,
                           const std::vector<std::string>& file_list, std::string_view video_path) {
  std::string source(strings::TrimSpace(source_path));
  if (source.empty()) return Unexpected(EmptyPath());
  if (!strings::TrimSpace(disc_type).empty()) return discTreeSize(ctx, source);
  std::vector<std::string> paths;
  for (const std::string& f : file_list) {
    std::string_view t = strings::TrimSpace(f);
    if (!t.empty()) paths.emplace_back(t);
  }
  if (paths.empty()) {
    std::string_view v = strings::TrimSpace(video_path);
    if (!v.empty()) paths.emplace_back(v);
  }
  int64_t total = 0;
  for (const std::string& p : paths) {
    if (ctx.Done()) return Unexpected(Canceled(ctx));
    struct stat st {};
    // A file that cannot be read for its status adds nothing. stat follows links, so a linked
    // video counts with its target's size.
    if (::stat(p.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) total += static_cast<int64_t>(st.st_size);
  }
  return total;
}

// Searches from the end, so the last dot decides: "show.mkv.part" is no video. A "/" met first
// means the name has no extension, so the dot in "/a.ts/file" does not count.
bool IsVideoFile(std::string_view name) {
  // Only "/" separates on Linux, so a backslash belongs to the file name.
  for (size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '/') return false;
    if (c == '.') return VideoExtensions().contains(strings::ToLower(name.substr(i - 1)));
  }
  return false;
}

std::vector<std::string> SupportedVideoExtensions() {
  return std::vector<std::string>(VideoExtensions().begin(), VideoExtensions().end());
}

// Looks at the folder's direct entries and does not descend. A path that is not a folder is
// returned as the one file and the primary, whatever its extension.
Result<VideoFiles> CollectVideoFiles(const Context& ctx, std::string_view path, bool pick_largest) {
  std::string_view trimmed = strings::TrimSpace(path);
  if (trimmed.empty()) return Unexpected(EmptyPath());
  Result<std::string> abs = AbsolutePath(trimmed);
  if (!abs) return Unexpected(Errorf("filesystem: resolve path: %w", abs.error()));
  struct stat st {};
  POMEX_RETURN_IF_ERROR(StatPath(*abs, st));
  if (!S_ISDIR(st.st_mode)) return VideoFiles{*abs, {*abs}};
  DIR* d = ::opendir(abs->c_str());
  if (d == nullptr) {
    return Unexpected(Errorf("filesystem: read dir %q: %w", *abs, files::MakePathError("open", *abs, errno)));
  }
  std::vector<std::pair<std::string, bool>> entries;  // name, is folder
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n == "." || n == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // Some file systems leave the type out of the listing, so it has to be asked for. lstat keeps
    // the meaning of d_type: a link to a folder is not a folder.
    if (e->d_type == DT_UNKNOWN) {
      struct stat est {};
      is_dir = ::lstat(JoinPath(*abs, n).c_str(), &est) == 0 && S_ISDIR(est.st_mode);
    }
    entries.emplace_back(std::move(n), is_dir);
  }
  int err = errno;
  ::closedir(d);
  if (err != 0)
    return Unexpected(Errorf("filesystem: read dir %q: %w", *abs, files::MakePathError("readdirent", *abs, err)));
  std::sort(entries.begin(), entries.end());
  VideoFiles out;
  for (const auto& [name, is_dir] : entries) {
    if (ctx.Done()) return Unexpected(Canceled(ctx));
    if (is_dir) continue;
    std::string lower = strings::ToLower(name);
    // "Show.Sample.mkv" is left out, while "Show.!sample.mkv" is kept. The test needs the
    // lower-case name.
    bool sample = strings::Contains(lower, "sample") && !strings::Contains(lower, "!sample");
    if (IsVideoFile(lower) && !sample) out.Files.push_back(JoinPath(*abs, name));
  }
  if (out.Files.empty()) return Unexpected(Errorf("filesystem: no video files in %q: %w", *abs, ErrNotFound));
  std::sort(out.Files.begin(), out.Files.end());
  out.Primary = out.Files.front();
  if (pick_largest) {
    // Starting at -1 lets an empty file win when nothing is larger. The comparison is strict, so
    // among equals the first name stays: sizes 5, 9 and 9 pick the second file. If no size can be
    // read, the first file remains primary.
    int64_t best = -1;
    for (const std::string& f : out.Files) {
      struct stat fst {};
      if (::stat(f.c_str(), &fst) != 0) continue;
      if (static_cast<int64_t>(fst.st_size) > best) {
        best = static_cast<int64_t>(fst.st_size);
        out.Primary = f;
      }
    }
  }
  return out;
}

// The source is opened first, so a missing source leaves an existing destination untouched. After
// that the destination is emptied, and a copy that fails midway leaves the bytes written so far.
Status CopyFile(const std::string& source, const std::string& destination) {
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return Unexpected(Errorf("filesystem: open source file: %w", files::MakePathError("open", source, errno)));
  int out = ::open(destination.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kCopyFileMode);
  if (out < 0) {
    // Saved before close can change errno.
    int e = errno;
    ::close(in);
    return Unexpected(Errorf("filesystem: create destination file: %w", files::MakePathError("open", destination, e)));
  }
  std::vector<char> buf(kCopyBufferSize);
  Error copy_err;
  while (true) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      copy_err = files::MakePathError("read", source, errno);
      break;
    }
    if (n == 0) break;
    ssize_t off = 0;
    // write may take less than it was given: of 100 bytes it may take 60, and the next round then
    // sends the remaining 40 from offset 60.
    while (off < n) {
      ssize_t w = ::write(out, buf.data() + off, static_cast<size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        copy_err = files::MakePathError("write", destination, errno);
        break;
      }
      off += w;
    }
    // The break above leaves just the write loop; this one stops the reading.
    if (copy_err) break;
  }
  if (copy_err) {
    ::close(out);
    ::close(in);
    return Unexpected(Errorf("filesystem: copy content: %w", copy_err));
  }
  struct stat st {};
  // The mode given to open is narrowed by the umask and has no effect on an existing file, so the
  // source's bits are set here. The mask drops the file type: 0100644 becomes 0644. A failure is
  // ignored, as the content is already copied.
  if (::fstat(in, &st) == 0) (void)::fchmod(out, st.st_mode & 07777);
  ::close(out);
  ::close(in);
  return {};
}

}  // namespace pomex::filesystem
