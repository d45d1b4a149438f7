// The VOB files of one domain as one sector address space: a menu VOB alone, or the title VOBs
// VTS_nn_1.VOB to VTS_nn_9.VOB of a title set one after another, as the cell addresses of the
// IFO count them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "dvdvideo/videots/folder.h"

namespace pomex::dvdvideo::videots {

// The set has no file to read.
extern const Error ErrNoVOB;  // "no VOB file"

class VOBSet {
 public:
  // VIDEO_TS.VOB for title set 0, else VTS_nn_0.VOB.
  static Result<VOBSet> OpenMenu(const Folder& folder, int titleSet);
  // The title VOBs present, in part order; links and folders of those names are refused.
  static Result<VOBSet> OpenTitle(const Folder& folder, int titleSet);

  int64_t Size() const { return size_; }
  // The files in address order.
  std::vector<std::string> Names() const;

  // As File::ReadAt, across the files of the set.
  Result<size_t> ReadAt(int64_t offset, std::span<uint8_t> out) const;
  Result<size_t> ReadSector(uint32_t lba, std::span<uint8_t, kSectorSize> out) const;
  // count whole sectors from lba appended to out; a sector past the end of the set is an error.
  Status AppendSectors(uint32_t lba, uint32_t count, std::string& out) const;

  // Where count sectors from lba lie: one piece per file (per stretch of the image for a folder
  // in a disc image), in address order, for a reader that takes the files themselves. A sector
  // past the end of the set is an error.
  // A file of the set, or the disc image that records it.
  using Piece = Stretch;
  Result<std::vector<Piece>> Locate(uint32_t lba, uint32_t count) const;

 private:
  std::vector<File> files_;
  std::vector<int64_t> starts_;  // byte address of each file's first byte
  int64_t size_ = 0;
};

}  // namespace pomex::dvdvideo::videots
