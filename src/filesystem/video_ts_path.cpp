/*
 * Opens a VIDEO_TS folder from a path by trying the disk first; when that fails, it checks whether
 * the folder's parent is a disc image and opens the folder recorded there.
 */
#include "filesystem/video_ts_path.h"

#include <filesystem>
#include <optional>

#include "base/strings.h"
#include "filesystem/filesystem.h"
#include "filesystem/playlist.h"

namespace pomex::filesystem {

namespace {

namespace fs = std::filesystem;

// The image a VIDEO_TS folder path runs through: "/d/FILM.iso" of "/d/FILM.iso/VIDEO_TS".
std::optional<std::string> imageOfFolder(const fs::path& folder) {
  if (!strings::EqualFold(folder.filename().string(), "VIDEO_TS")) return std::nullopt;
  const std::string image = folder.parent_path().string();
  // A bare "VIDEO_TS" has an empty parent, so it names no image.
  if (image.empty() || !IsDiscImagePath(image)) return std::nullopt;
  return image;
}

}  // namespace

Result<dvdvideo::videots::Folder> OpenVideoTSAt(const std::string& path) {
  Result<dvdvideo::videots::Folder> disk = dvdvideo::videots::Folder::Open(path);
  if (disk) return disk;
  // Normalizing first turns "/d/x/../FILM.iso/VIDEO_TS" into "/d/FILM.iso/VIDEO_TS".
  fs::path folder = fs::path(path).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();  // "…/VIDEO_TS/"
  std::optional<std::string> image = imageOfFolder(folder);
  if (!image) return disk;
  return OpenImageVideoTS(*image);
}

}  // namespace pomex::filesystem
