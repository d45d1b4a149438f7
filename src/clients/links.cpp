// One staged link (hard link, block clone or symbolic link) from a source to a destination, and
// the checks that let an existing destination be reused. A destination is never overwritten.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "base/strings.h"
#include "clients/internal.h"
#include "pathutil/pathutil.h"

namespace pomex::clients::internal {

namespace fs = std::filesystem;

// Puts a file or folder at a destination as a link to its source, or accepts what is already there
// when it matches. createLinkTree is the way in: an existing destination is only compared, while a
// missing one gets its parent folder and then the link. A folder becomes one symbolic link in
// symlink mode; in the other modes its folders are created anew and its regular files linked one
// by one. Single files and mirrored folders are both cloned through this pointer, so replacing it
// changes both.
ReflinkFunc reflinkFileFunc = &reflinkFile;

namespace {

Error ecError(const std::error_code& ec) { return errors::New(ec.message()); }

// Besides a missing name, this covers a path that runs through something that is not a folder,
// such as "a.mkv/x" where a.mkv is a file. Callers treat both as nothing being there and report
// other errors as failures.
bool isMissing(const std::error_code& ec) {
  return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

bool isRegular(const fs::file_status& st) { return st.type() == fs::file_type::regular; }

// Compares where the link points, not the contents behind it. Something other than a symbolic link
// answers false.
Result<bool> existingSymlinkMatchesSource(const std::string& source, const std::string& dest, const fs::file_status& destSt) {
  if (destSt.type() != fs::file_type::symlink) return false;
  std::error_code ec;
  fs::path target = fs::read_symlink(dest, ec);
  if (ec) return Unexpected(Errorf("read existing symlink destination: %w", ecError(ec)));
  // The system reads a relative link target from the link's own folder, not from the working
  // directory. A link /stage/T/a holding "../src/a" therefore means /stage/T/../src/a, and that is
  // what has to be compared.
  if (target.is_relative()) target = fs::path(dest).parent_path() / target;
  POMEX_ASSIGN_OR_RETURN(std::string src, absLocalPath("linking source", source));
  POMEX_ASSIGN_OR_RETURN(std::string tgt, absLocalPath("existing symlink target", target.string()));
  return pathutil::SamePath(src, tgt);
}

// The source is read through symbolic links but the destination is not, so a symbolic link
// standing at dest is no match here. If either cannot be read, the answer is false and not an
// error.
Result<bool> existingLinkedFileMatchesSource(const std::string& source, const std::string& dest, std::string_view mode) {
  struct stat a {}, b {};
  if (::stat(source.c_str(), &a) != 0 || ::lstat(dest.c_str(), &b) != 0) return false;
  if (!S_ISREG(a.st_mode) || !S_ISREG(b.st_mode)) return false;
  // Two names are the same hard-linked file only when device and inode both agree; inode numbers
  // repeat across file systems. Equal contents in a separate copy are not enough.
  if (mode == kModeHardlink) return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
  // A clone has an inode of its own, so only its contents can show a match. Comparing sizes first
  // spares reading files that cannot be equal.
  if (a.st_size != b.st_size) return false;
  return regularFilesEqual(source, dest);
}

// Walks both ways. The first walk goes through the source and compares kinds and files with the
// destination; the second goes through the destination and only asks whether each entry exists in
// the source. Without the second, a destination with extra files would pass as a match.
Result<bool> existingLinkedDirectoryMatchesSource(const std::string& source, const std::string& dest, std::string_view mode) {
  auto walk = [&](const std::string& from, const std::string& to, bool checkFiles) -> Result<bool> {
    std::error_code ec;
    std::vector<fs::path> entries;
    for (fs::recursive_directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
    if (ec) {
      // A tree that is missing, or vanishes during the walk, is a mismatch and not a failure.
      if (isMissing(ec)) return false;
      return Unexpected(Errorf(checkFiles ? "walk existing link source tree: %w" : "walk existing link destination tree: %w",
                               ecError(ec)));
    }
    std::sort(entries.begin(), entries.end());
    for (const fs::path& e : entries) {
      fs::path rel = e.lexically_relative(from);
      fs::path other = fs::path(to) / rel;
      if (!pathutil::IsWithinRoot(to, other.string())) {
        return Unexpected(Errorf(checkFiles ? "existing link destination escapes target: %w"
                                            : "existing link source escapes root: %w",
                                 ErrInvalidInput));
      }
      std::error_code sec;
      fs::file_status ost = fs::symlink_status(other, sec);
      // A missing entry may show as an error code or only as the not_found type, so both are
      // tested. Either one answers false, while other errors, such as a denied access, are
      // returned.
      if (sec || ost.type() == fs::file_type::not_found) {
        if (!sec || isMissing(sec)) return false;
        return Unexpected(Errorf(checkFiles ? "stat existing link destination entry: %w" : "stat existing link source entry: %w",
                                 ecError(sec)));
      }
      if (!checkFiles) continue;
      fs::file_status est = fs::symlink_status(e, sec);
      if (est.type() == fs::file_type::directory) {
        if (ost.type() != fs::file_type::directory) return false;
        continue;
      }
      fs::file_status full = fs::status(e, sec);
      if (sec) return Unexpected(Errorf("inspect existing link source entry: %w", ecError(sec)));
      if (!isRegular(full)) continue;
      POMEX_ASSIGN_OR_RETURN(bool same, existingLinkedFileMatchesSource(e.string(), other.string(), mode));
      if (!same) return false;
    }
    return true;
  };
  POMEX_ASSIGN_OR_RETURN(bool forward, walk(source, dest, true));
  if (!forward) return false;
  return walk(dest, source, false);
}

// srcSt was read through symbolic links and destSt was not, so destSt tells a link apart from what
// it leads to. Outside symlink mode a symbolic link at the destination is refused even if it leads
// to the source, and a file never matches a folder.
Result<bool> existingLinkDestinationMatchesSource(const std::string& source, const std::string& dest,
                                                  const fs::file_status& srcSt, const fs::file_status& destSt,
                                                  std::string_view mode) {
  if (mode == kModeSymlink) return existingSymlinkMatchesSource(source, dest, destSt);
  if (destSt.type() == fs::file_type::symlink) return false;
  bool srcDir = srcSt.type() == fs::file_type::directory, destDir = destSt.type() == fs::file_type::directory;
  if (srcDir && destDir) return existingLinkedDirectoryMatchesSource(source, dest, mode);
  if (!srcDir && !destDir) return existingLinkedFileMatchesSource(source, dest, mode);
  return false;
}

// The error texts of mirrorDirectory, one set for each kind of link. The sets are filled by
// position and the fields all have the same type, so a swapped or missing text still compiles.
// Each text needs its %w, which takes the error being wrapped.
struct mirrorTexts {
  const char* root;
  const char* walk;
  const char* rel;
  const char* escapes;
  const char* subdir;
  const char* inspect;
  const char* create;
  const char* stat;
  const char* tree;
};
constexpr mirrorTexts kHardlinkTexts = {"create hardlink destination root: %w", "walk hardlink source: %w",
                                        "relative hardlink path: %w", "link target escapes destination: %w",
                                        "create hardlink subdirectory: %w", "inspect hardlink source entry: %w",
                                        "create hardlink for directory entry: %w", "stat hardlink target: %w",
                                        "walk hardlink source tree: %w"};
constexpr mirrorTexts kReflinkTexts = {"create reflink destination root: %w", "walk reflink source: %w",
                                       "relative reflink path: %w", "reflink target escapes destination: %w",
                                       "create reflink subdirectory: %w", "inspect reflink source entry: %w",
                                       "create reflink for directory entry: %w", "stat reflink target: %w",
                                       "walk reflink source tree: %w"};

// Makes p and any missing parents; a folder that already exists is no error. The staging mode is
// set on p itself, whether it is new or old.
Status mkdirs(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec) return Unexpected(ecError(ec));
  ::chmod(p.c_str(), kStagingDirMode);
  return OkStatus();
}

Status hardlinkOne(const std::string& s, const std::string& d) {
  std::error_code ec;
  fs::create_hard_link(s, d, ec);
  if (ec) return Unexpected(errors::New(ec.message()));
  return OkStatus();
}

// Rebuilds the folders of source under dest, empty ones included, and links each regular file into
// them. It stops at the first failure or cancellation and leaves in place what it has made by
// then.
Status mirrorDirectory(const Context& ctx, const std::string& source, const std::string& dest, bool reflink) {
  const mirrorTexts& t = reflink ? kReflinkTexts : kHardlinkTexts;
  if (Status s = mkdirs(dest); !s) return Unexpected(Errorf(t.root, s.error()));
  std::error_code ec;
  std::vector<fs::path> entries;
  // The tree is listed in full before the first link is made, so a walk that fails leaves no links
  // behind, only the destination root.
  for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return Unexpected(Errorf(t.tree, Errorf(t.walk, ecError(ec))));
  // Paths sort with a folder ahead of what it holds, "S01" before "S01/e1.mkv", so each folder
  // exists by the time its files are linked.
  std::sort(entries.begin(), entries.end());
  for (const fs::path& e : entries) {
    if (ctx.Err()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
    fs::path target = fs::path(dest) / e.lexically_relative(source);
    if (!pathutil::IsWithinRoot(dest, target.string())) return Unexpected(Errorf(t.escapes, ErrInvalidInput));
    std::error_code sec;
    if (fs::symlink_status(e, sec).type() == fs::file_type::directory) {
      if (Status s = mkdirs(target); !s) return Unexpected(Errorf(t.subdir, s.error()));
      continue;
    }
    fs::file_status st = fs::status(e, sec);
    if (sec) return Unexpected(Errorf(t.inspect, ecError(sec)));
    // Entries that do not lead to a regular file, such as sockets or symbolic links to folders,
    // are left out of the mirror.
    if (!isRegular(st)) continue;
    Result<bool> exists = pathExists(target.string());
    if (!exists) return Unexpected(Errorf(t.stat, exists.error()));
    if (*exists) continue;
    Status made = reflink ? reflinkFileFunc(e.string(), target.string()) : hardlinkOne(e.string(), target.string());
    if (!made) return Unexpected(Errorf(t.create, made.error()));
  }
  return OkStatus();
}

}  // namespace

// Reads both files in step, one buffer at a time, and stops at the first difference. Two empty
// files are equal.
Result<bool> regularFilesEqual(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary);
  if (!fa) return Unexpected(Errorf("open source file for existing link validation: %w", errors::New(std::strerror(errno))));
  std::ifstream fb(b, std::ios::binary);
  if (!fb) return Unexpected(Errorf("open destination file for existing link validation: %w", errors::New(std::strerror(errno))));
  std::vector<char> ba(kCompareBufferBytes), bb(kCompareBufferBytes);
  while (true) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.bad()) return Unexpected(errors::New("read source file for existing link validation: read failed"));
    if (fb.bad()) return Unexpected(errors::New("read destination file for existing link validation: read failed"));
    // For two equal files of 40000 bytes the first round reads 32768 from each with no end of
    // file, and the second reads 7232 and meets the end in both. At exactly 32768 bytes the end
    // shows only in a further round that reads nothing. Checking the counts first keeps memcmp to
    // bytes that were read in this round.
    std::streamsize na = fa.gcount(), nb = fb.gcount();
    if (na != nb || std::memcmp(ba.data(), bb.data(), static_cast<size_t>(na)) != 0) return false;
    bool ea = fa.eof(), eb = fb.eof();
    if (ea && eb) return true;
    if (ea != eb) return false;
  }
}

// A mode other than symlink or reflink is handled as a hard link. Success means that dest now
// stands for source, whether it was made here or was already there, so a repeated call on a
// finished file link succeeds.
Status createLinkTree(const Context& ctx, const std::string& source, const std::string& dest, std::string_view mode) {
  if (ctx.Err()) return Unexpected(Errorf("context canceled: %w", ctx.Err()));
  std::error_code ec;
  fs::file_status srcSt = fs::status(source, ec);
  if (ec || srcSt.type() == fs::file_type::not_found) {
    // A missing source gives plain ErrNotFound, apart from the wrapped error for a source that
    // could not be examined.
    if (!ec || isMissing(ec)) return Unexpected(ErrNotFound);
    return Unexpected(Errorf("stat link source: %w", ecError(ec)));
  }
  // Read without following links, so a dangling symbolic link at dest counts as existing and is
  // compared instead of being taken for a free place.
  fs::file_status destSt = fs::symlink_status(dest, ec);
  if (!ec && destSt.type() != fs::file_type::not_found) {
    POMEX_ASSIGN_OR_RETURN(bool same, existingLinkDestinationMatchesSource(source, dest, srcSt, destSt, mode));
    if (same) return OkStatus();
    return Unexpected(Errorf("existing link destination does not match source: %w", ErrInvalidInput));
  }
  if (ec && !isMissing(ec)) return Unexpected(Errorf("stat link destination: %w", ecError(ec)));
  if (Status s = mkdirs(fs::path(dest).parent_path()); !s) {
    return Unexpected(Errorf("create link destination directory: %w", s.error()));
  }
  bool dir = srcSt.type() == fs::file_type::directory;
  if (mode == kModeSymlink) {
    std::error_code lec;
    // The link stores source exactly as passed, so a relative path would be read from the link's
    // folder. Link plans pass absolute paths. One link serves a whole folder, which is why this
    // mode has no mirroring.
    fs::create_symlink(source, dest, lec);
    if (lec) return Unexpected(Errorf("create symlink: %w", ecError(lec)));
    return OkStatus();
  }
  if (mode == kModeReflink) {
    if (dir) return mirrorDirectory(ctx, source, dest, true);
    if (Status s = reflinkFileFunc(source, dest); !s) return Unexpected(Errorf("create reflink: %w", s.error()));
    return OkStatus();
  }
  // Folders cannot be hard-linked in the ordinary way, so the tree is rebuilt and its files are
  // linked singly.
  if (dir) return mirrorDirectory(ctx, source, dest, false);
  if (Status s = hardlinkOne(source, dest); !s) return Unexpected(Errorf("create hardlink: %w", s.error()));
  return OkStatus();
}

}  // namespace pomex::clients::internal
