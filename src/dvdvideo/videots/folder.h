// A VIDEO_TS folder as the DVD readers see it: one open folder handle through which only the
// folder's own entries are reached, names matched without regard to case, symbolic links never
// followed, whole files read up to a bound, and 2,048-byte sectors read at absolute offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace pomex::dvdvideo::videots {

inline constexpr int64_t kSectorSize = 2048;

// A name given to the folder that is not one plain entry name ("", ".", "..", or one with "/").
extern const Error ErrInvalidName;  // "invalid VIDEO_TS entry name"
// The entry is a symbolic link, a folder or a device: only regular files are opened.
extern const Error ErrNotRegular;  // "not a regular file"
// A bounded read met more bytes than its bound.
extern const Error ErrTooLarge;  // "file exceeds read limit"

enum class EntryType { File, Directory, Symlink, Other };

struct Entry {
  std::string Name;   // as spelt on disk
  std::string Upper;  // full Unicode upper case, for matching
  EntryType Type = EntryType::Other;
};

// Where bytes of a file lie: a path and a byte range of it (the file itself, or the disc image
// that records it).
struct Stretch {
  std::string Path;
  int64_t Offset = 0;
  int64_t Length = 0;
};

// A folder recorded in a disc image: each entry as the image's file system lists it, a file's
// bytes as stretches of the image in file order.
struct ImageExtent {
  int64_t FileOffset = 0;
  int64_t Length = 0;
  int64_t ImageOffset = 0;
};
struct ImageEntry {
  std::string Name;
  EntryType Type = EntryType::Other;
  int64_t Size = 0;
  std::vector<ImageExtent> Extents;
};
struct ImageFolder;

// One open regular file of the folder. Reads are positioned: one File serves any number of
// readers one after another without a shared offset.
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const std::string& Name() const { return name_; }
  // The size when the file was opened.
  int64_t Size() const { return size_; }

  // Reads into out from offset until out is full or the file ends; the count read. Only a
  // failing read is an error, an end of file is not.
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) const;
  // The sector at lba: the count read (below kSectorSize when the file ends inside it or before).
  Result<size_t> ReadSector(uint32_t lba, std::span<uint8_t, kSectorSize> out) const;
  // The whole file from its start, or ErrTooLarge when it holds more than limit bytes (at most
  // limit + 1 bytes are ever read, whatever the size said).
  Result<std::string> ReadAll(int64_t limit) const;
  // Where length bytes from offset lie, for a reader that takes paths: the file itself, or the
  // stretches of the image that records it.
  std::vector<Stretch> Locate(int64_t offset, int64_t length) const;

 private:
  friend class Folder;
  File(int fd, std::string name, int64_t size) : fd_(fd), name_(std::move(name)), size_(size) {}
  int fd_ = -1;  // the file, or the image that records it
  std::string name_;
  int64_t size_ = 0;
  std::shared_ptr<const ImageFolder> image_;
  const ImageEntry* entry_ = nullptr;  // in image_
};

class Folder {
 public:
  // Opens the folder; the path itself may pass through links, its entries never do.
  static Result<Folder> Open(const std::string& path);
  // The folder at path inside the disc image at imagePath, with the entries its file system
  // lists; the same reads as a folder on disk.
  static Result<Folder> OpenImage(const std::string& imagePath, std::string path, std::vector<ImageEntry> entries);

  Folder() = default;
  ~Folder();
  Folder(Folder&& other) noexcept;
  Folder& operator=(Folder&& other) noexcept;
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  const std::string& Path() const { return path_; }
  // path joined with an entry name.
  std::string Join(std::string_view name) const;

  // Every entry but "." and "..", in ascending byte order of name.
  Result<std::vector<Entry>> List() const;
  // The first entry, in byte order of name, whose upper-cased name is upper; nullopt when none.
  Result<std::optional<Entry>> Find(std::string_view upper) const;
  // Opens a regular file by its name as listed; a link, folder or device is ErrNotRegular.
  Result<File> OpenFile(std::string_view name) const;
  // The size of a regular file by its name as listed, without opening it.
  Result<int64_t> FileSize(std::string_view name) const;

 private:
  Folder(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  const ImageEntry* imageEntry(std::string_view name) const;
  int fd_ = -1;  // the folder, or the image
  std::string path_;
  std::shared_ptr<const ImageFolder> image_;
};

}  // namespace pomex::dvdvideo::videots
