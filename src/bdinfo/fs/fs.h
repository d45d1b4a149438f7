// One view of a disc, whether it is a folder tree or a UDF disc image: directories are walked
// and files listed, matched and read through these interfaces only.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "bdinfo/fs/stream_io.h"

namespace pomex::bdinfo {

class FileInfo {
 public:
  virtual ~FileInfo() = default;
  virtual std::string Extension() const = 0;
  virtual std::string FullName() const = 0;
  virtual bool IsDirectory() const = 0;
  virtual int64_t Length() const = 0;
  virtual std::chrono::system_clock::time_point ModTime() const = 0;
  virtual std::string Name() const = 0;
  virtual Result<std::unique_ptr<ReadStream>> OpenRead() const = 0;
};
using FileInfoPtr = std::shared_ptr<FileInfo>;

class DirectoryInfo;
using DirectoryInfoPtr = std::shared_ptr<DirectoryInfo>;

class DirectoryInfo {
 public:
  virtual ~DirectoryInfo() = default;
  virtual bool Exists() const = 0;
  virtual std::string FullName() const = 0;
  // Names the directory however it was reached, so that a walk can tell a directory it has
  // seen under another path (a damaged image or a link pointing back up the tree).
  virtual std::string Identity() const { return FullName(); }
  virtual Result<std::vector<DirectoryInfoPtr>> GetDirectories() = 0;
  virtual Result<DirectoryInfoPtr> GetDirectory(const std::string& name) = 0;
  virtual Result<FileInfoPtr> GetFile(const std::string& name) = 0;
  virtual Result<std::vector<FileInfoPtr>> GetFiles() = 0;
  Result<std::vector<FileInfoPtr>> GetFilesPattern(std::string_view pattern);
  virtual std::string Name() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual Result<DirectoryInfoPtr> GetDirectoryInfo(const std::string& path) = 0;
  virtual Result<FileInfoPtr> GetFileInfo(const std::string& path) = 0;
  virtual bool IsISO() const = 0;
};

class ISOFileSystem : public FileSystem {
 public:
  virtual std::string GetVolumeLabel() const = 0;
  virtual Status Mount(const std::string& imagePath) = 0;
  virtual Status Unmount() = 0;
};

// A folder on the local file system; every call goes to the platform at once.
std::unique_ptr<FileSystem> NewDiskFileSystem();
// A UDF disc image; mounted before use, with a cache of directories by path.
std::unique_ptr<ISOFileSystem> NewISOFileSystem();

// Shell-style matching of a whole name: *, ?, [...] with ranges and ^ or ! to negate.
// A malformed pattern is a failure.
Result<bool> MatchPattern(std::string_view pattern, std::string_view name);
extern const Error ErrBadPattern;
// An image without a UDF volume recognition sequence: no disc image this reader can mount.
extern const Error ErrNotUDF;  // "not a valid UDF volume"

// What a disc image holds at its root, read through the UDF reader.
enum class DiscImageKind { kBDMV, kDVD };
// The image ends before the end its volume records (a copy cut short).
extern const Error ErrImageCutShort;  // "disc image is cut short"
// A UDF image whose root holds neither folder.
extern const Error ErrNoDiscFolder;  // "holds neither BDMV nor VIDEO_TS"
// Beside ErrNotUDF: the image is ISO 9660 alone.
extern const Error ErrOnlyISO9660;  // "ISO 9660 only"
// BDMV is taken before VIDEO_TS. Failures wrap ErrNotUDF (with ErrOnlyISO9660 for a plain ISO
// 9660 image), ErrImageCutShort, ErrNoDiscFolder, or the reader's own failure.
Result<DiscImageKind> InspectDiscImage(const std::string& path);

// Names compared with simple case folding, as disc images are looked up.
bool EqualFoldName(std::string_view a, std::string_view b);

// The image implementation's path rule: "./" and one leading "/" dropped, "\" made "/".
std::string NormalizeImagePath(std::string_view path);

}  // namespace pomex::bdinfo
