// Files of a disc image by their paths through it ("/d/FILM.iso/VIDEO_TS/VTS_01_0.IFO"). The
// analyser sits below the image's file-system reader, so a caller that hands it such paths lends
// it the reader, for the analyses it runs on its own thread while the scope lives.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::darodirar::analyser {

// Opens the VIDEO_TS folder at a path through a disc image.
using DiscImageFolderOpener = std::function<Result<dvdvideo::videots::Folder>(const std::string& folderPath)>;

class DiscImageScope {
 public:
  explicit DiscImageScope(DiscImageFolderOpener open);
  ~DiscImageScope();
  DiscImageScope(const DiscImageScope&) = delete;
  DiscImageScope& operator=(const DiscImageScope&) = delete;

 private:
  DiscImageFolderOpener open_;
  const DiscImageFolderOpener* outer_;
};

// The VIDEO_TS folder at path: on disk, else through the lent reader; the disk's error when
// neither opens it.
Result<dvdvideo::videots::Folder> openVideoTSFolder(const std::string& path);
// A regular file by a path that runs through a disc image, through the lent reader; nullopt when
// no reader is lent.
std::optional<Result<dvdvideo::videots::File>> openDiscImageFile(const std::string& path);

}  // namespace pomex::darodirar::analyser
