// VIDEO_TS folders by path, whether on disk or recorded in a DVD disc image: a path that runs
// through an image names the folder the image records ("/discs/FILM.iso/VIDEO_TS"), as the
// image's VIDEO_TS reader names its files, so readers that take paths read a disc and its image
// alike.
#pragma once

#include <string>

#include "base/error.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::filesystem {

// The VIDEO_TS folder at path: the folder on disk, or the one of the image that path runs
// through; the disk's error for a path that is neither.
Result<dvdvideo::videots::Folder> OpenVideoTSAt(const std::string& path);

}  // namespace pomex::filesystem
