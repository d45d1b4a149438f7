/*
 * Opens DVD files from disk or through a folder opener lent to the current thread. A
 * DiscImageScope sets the thread's opener and puts the previous one back when it ends, so scopes
 * nest and must end in reverse order. openVideoTSFolder tries the disk first, while
 * openDiscImageFile goes straight to the opener.
 */
#include "darodirar/analyser/disc_image.h"

#include <filesystem>
#include <optional>

namespace pomex::darodirar::analyser {

namespace {

// Points into the innermost living scope of this thread, or is null when there is none.
thread_local const DiscImageFolderOpener* lent = nullptr;

}  // namespace

DiscImageScope::DiscImageScope(DiscImageFolderOpener open) : open_(std::move(open)), outer_(lent) { lent = &open_; }

DiscImageScope::~DiscImageScope() { lent = outer_; }

Result<dvdvideo::videots::Folder> openVideoTSFolder(const std::string& path) {
  Result<dvdvideo::videots::Folder> disk = dvdvideo::videots::Folder::Open(path);
  if (disk || lent == nullptr) return disk;
  return (*lent)(path);
}

std::optional<Result<dvdvideo::videots::File>> openDiscImageFile(const std::string& path) {
  if (lent == nullptr) return std::nullopt;
  const std::filesystem::path p(path);
  Result<dvdvideo::videots::Folder> folder = (*lent)(p.parent_path().string());
  if (!folder) return Result<dvdvideo::videots::File>(Unexpected(folder.error()));
  return folder->OpenFile(p.filename().string());
}

}  // namespace pomex::darodirar::analyser
