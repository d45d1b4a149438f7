/*
 * Joins the VOB files of a menu or a title set into one run of bytes, read by offset or by sector.
 * The open functions take one listing of the folder, match names in upper case and note the
 * address at which each file starts. files_ and starts_ run in parallel, with starts_ ascending,
 * and ReadAt and Locate use them to turn an address of the set into a file and an offset in it.
 * Sizes are those seen at open, so a file that changes later does not move the addresses after it.
 */
#include "dvdvideo/videots/vob_set.h"

#include <algorithm>

#include "base/format.h"
#include "dvdvideo/videots/names.h"

namespace pomex::dvdvideo::videots {

const Error ErrNoVOB = errors::New("no VOB file");

namespace {

// The listing is sorted, so of several spellings the first in byte order wins. The pointer is
// valid only while entries stays unchanged.
const Entry* findUpper(const std::vector<Entry>& entries, const std::string& upper) {
  for (const Entry& e : entries) {
    if (e.Upper == upper) return &e;
  }
  return nullptr;
}

}  // namespace

Result<VOBSet> VOBSet::OpenMenu(const Folder& folder, int titleSet) {
  if (titleSet < 0 || titleSet > kMaxTitleSet) return Unexpected(Errorf("%w: title set %d", ErrNoVOB, titleSet));
  POMEX_ASSIGN_OR_RETURN(std::vector<Entry> entries, folder.List());
  const std::string want = MenuVOBName(titleSet);
  const Entry* e = findUpper(entries, want);
  if (!e) return Unexpected(Errorf("%w: %s", ErrNoVOB, want));
  // Opened by the listed spelling and not by want, as OpenFile does no case folding.
  POMEX_ASSIGN_OR_RETURN(File f, folder.OpenFile(e->Name));
  VOBSet set;
  set.size_ = f.Size();
  set.starts_.push_back(0);
  set.files_.push_back(std::move(f));
  return set;
}

Result<VOBSet> VOBSet::OpenTitle(const Folder& folder, int titleSet) {
  if (titleSet < 1 || titleSet > kMaxTitleSet) return Unexpected(Errorf("%w: title set %d", ErrNoVOB, titleSet));
  POMEX_ASSIGN_OR_RETURN(std::vector<Entry> entries, folder.List());
  VOBSet set;
  for (int part = 1; part <= kMaxTitleVOBPart; ++part) {
    const Entry* e = findUpper(entries, TitleVOBName(titleSet, part));
    // A missing part leaves no hole: with parts 1 and 3 present, part 3 starts where part 1 ends.
    if (!e) continue;
    // A part that is listed but cannot be opened fails the whole set.
    POMEX_ASSIGN_OR_RETURN(File f, folder.OpenFile(e->Name));
    set.starts_.push_back(set.size_);
    set.size_ += f.Size();
    set.files_.push_back(std::move(f));
  }
  if (set.files_.empty()) return Unexpected(Errorf("%w: %s", ErrNoVOB, TitleVOBName(titleSet, 1)));
  return set;
}

std::vector<std::string> VOBSet::Names() const {
  std::vector<std::string> out;
  for (const File& f : files_) out.push_back(f.Name());
  return out;
}

Result<size_t> VOBSet::ReadAt(int64_t offset, std::span<uint8_t> out) const {
  if (offset < 0) return Unexpected(errors::New(Sprintf("read VOB set: negative offset %d", offset)));
  // The file holding offset: the last one that starts at or before it.
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  // With starts 0 and 6144, offset 7000 gives index 2 - 1 = 1. The first case covers a set without
  // files.
  size_t i = it == starts_.begin() ? 0 : size_t(it - starts_.begin()) - 1;
  size_t done = 0;
  for (; i < files_.size() && done < out.size(); ++i) {
    const int64_t at = offset + int64_t(done) - starts_[i];
    const int64_t left = files_[i].Size() - at;
    // An empty file, or an offset past the end of the last one.
    if (left <= 0) continue;
    const size_t want = std::min(out.size() - done, size_t(left));
    POMEX_ASSIGN_OR_RETURN(size_t n, files_[i].ReadAt(at, out.subspan(done, want)));
    done += n;
    if (n < want) break;  // the file shrank since it was opened: the set ends here
  }
  return done;
}

Result<std::vector<VOBSet::Piece>> VOBSet::Locate(uint32_t lba, uint32_t count) const {
  const int64_t from = int64_t(lba) * kSectorSize;
  const int64_t to = from + int64_t(count) * kSectorSize;
  // Unlike ReadAt, which returns a short count, this refuses a range that is empty or crosses the
  // end.
  if (count == 0 || to > size_) {
    return Unexpected(errors::New(Sprintf("read VOB set: sectors %d+%d past the end", int64_t(lba), int64_t(count))));
  }
  std::vector<Piece> out;
  for (size_t i = 0; i < files_.size(); ++i) {
    // Cuts the range to each file. Sectors 2 and 3, bytes 4096 to 8192, over a first file of 6144
    // bytes give its last 2048 bytes and the first 2048 of the next file.
    const int64_t start = std::max(from, starts_[i]);
    const int64_t end = std::min(to, starts_[i] + files_[i].Size());
    if (start >= end) continue;
    for (Stretch& st : files_[i].Locate(start - starts_[i], end - start)) out.push_back(std::move(st));
  }
  return out;
}

Result<size_t> VOBSet::ReadSector(uint32_t lba, std::span<uint8_t, kSectorSize> out) const {
  return ReadAt(int64_t(lba) * kSectorSize, out);
}

Status VOBSet::AppendSectors(uint32_t lba, uint32_t count, std::string& out) const {
  const size_t start = out.size();
  out.resize(start + size_t(count) * kSectorSize);
  // Taken after the resize, which may move the buffer.
  auto* base = reinterpret_cast<uint8_t*>(out.data()) + start;
  Result<size_t> n = ReadAt(int64_t(lba) * kSectorSize, std::span<uint8_t>(base, size_t(count) * kSectorSize));
  if (!n || *n != size_t(count) * kSectorSize) {
    // On an error or a short count the new bytes are dropped, so the caller's earlier content
    // stays as it was.
    out.resize(start);
    if (!n) return Unexpected(n.error());
    return Unexpected(errors::New(
        Sprintf("VOB sectors %d..%d outside the set of %d bytes", int64_t(lba), int64_t(lba) + count - 1, size_)));
  }
  return {};
}

}  // namespace pomex::dvdvideo::videots
