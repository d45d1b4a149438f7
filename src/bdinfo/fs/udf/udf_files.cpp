/*
 * Walks the directory tree of an opened UDF image and turns file entries into sizes, times,
 * extents and byte streams. A path lookup starts at the root ICB, and each directory parses its
 * identifiers once and hands out child objects that carry the ICB of their own entry. A file goes
 * back to the reader with that ICB, resolves its allocation descriptors to image offsets and wraps
 * them in an extentReader. Directories, files and streams share ownership of the reader, so an
 * open stream keeps it alive. Lookups need the file set to be loaded first.
 */
#include <algorithm>
#include <ctime>

#include "base/format.h"
#include "bdinfo/fs/udf/udf.h"

namespace pomex::bdinfo {

namespace {

// A directory's data is read whole; no disc has directories near this size.
constexpr uint64_t kMaxDirectoryBytes = 64u << 20;

// The caller must make sure that at + 1 lies inside b; nothing is checked here.
uint16_t rd16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t rd32(std::span<const uint8_t> b, size_t at) {
  // The top byte is widened to unsigned before the shift, since a value of 0x80 or more would not
  // fit a signed int.
  return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
}

// embedded: a name that does not lie wholly inside the run is not taken.
void parseIdentifiers(std::span<const uint8_t> run, bool embedded, std::vector<UDFFileIdentifier>& out) {
  size_t pos = 0;
  // pos moves by the identifier's own lengths, so it may land past the end of the run.
  while (pos < run.size() && run.size() - pos >= 38) {
    auto d = run.subspan(pos);
    UDFFileIdentifier fid;
    fid.characteristics = d[18];
    fid.identifierLength = d[19];
    // 38 bytes are known to be present, so the fixed fields up to d[37] can be read without
    // further checks.
    fid.icb = {rd32(d, 20), rd32(d, 24), rd16(d, 28)};
    const size_t u = rd16(d, 36);
    const size_t l = fid.identifierLength;
    const size_t idAt = 38 + u;
    // The first identifier byte must be 8, one byte per character, and is not part of the name.
    // With any other value the name stays empty, yet the identifier is still recorded and its ICB
    // remains usable.
    if (l > 1 && idAt < d.size() && d[idAt] == 8 && (!embedded || idAt + l <= d.size())) {
      const size_t end = std::min(idAt + l, d.size());
      for (size_t i = idAt + 1; i < end && d[i] != 0; ++i) fid.name += char(d[i]);
    }
    out.push_back(std::move(fid));
    // 38 fixed bytes plus u and l, rounded up to a multiple of 4: u = 0 and l = 11 make 49, and
    // (11 + 41) & ~3 = 52. The step is at least 40, so the loop always advances.
    pos += (u + l + 41) & ~size_t{3};
  }
}

std::string joinPath(const std::string& parent, const std::string& name) {
  if (parent.empty() || parent == "/") return "/" + name;
  return parent + "/" + name;
}

// Empty parts are kept: "a//b" gives "a", "" and "b", and an empty path gives one empty part. The
// result therefore always has a last element, which FindFile relies on.
std::vector<std::string> split(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return parts;
}

// The clock counts nanoseconds in 64 bits: years outside its range (a zeroed or damaged
// stamp says year 0) are no time at all rather than an overflow.
constexpr int kMinClockYear = 1678;
constexpr int kMaxClockYear = 2261;

std::chrono::system_clock::time_point convertTimestamp(const std::array<uint8_t, 12>& t) {
  const int year = t[2] | t[3] << 8;
  // 64 bits of nanoseconds reach about 292 years either side of 1970 and run out during 1677 and
  // 2262, so the limits are the outermost years that fit whole.
  if (year < kMinClockYear || year > kMaxClockYear) return {};
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = t[4] - 1;
  tm.tm_mday = t[5];
  tm.tm_hour = t[6];
  tm.tm_min = t[7];
  tm.tm_sec = t[8];
  const time_t secs = timegm(&tm);
  return std::chrono::system_clock::from_time_t(secs) + std::chrono::microseconds(t[11]);
}

// A stream over a file's extents, read straight from the image.
class extentReader : public ReadStream {
 public:
  // fileStart and fileEnd are offsets in the file, with fileEnd exclusive; physOff is the byte
  // offset in the image where fileStart lies.
  struct extent {
    int64_t fileStart, fileEnd, physOff;
  };
  // The extents must be in file order, because idx_ only moves forward and there is no seeking
  // back.
  extentReader(std::shared_ptr<UDFReader> r, std::vector<extent> ex, int64_t size)
      : r_(std::move(r)), ex_(std::move(ex)), size_(size) {}

  Result<size_t> Read(std::span<uint8_t> buf) override {
    if (pos_ >= size_) return size_t{0};
    const size_t want = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), size_ - pos_));
    size_t got = 0;
    // One call may cross extents: with 2048-byte extents and a 3000-byte buffer, the first takes
    // 2048 bytes and the second the remaining 952.
    while (got < want && idx_ < ex_.size()) {
      const extent& e = ex_[idx_];
      if (pos_ >= e.fileEnd) {
        ++idx_;
        continue;
      }
      if (pos_ < e.fileStart) pos_ = e.fileStart;
      const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(want - got), e.fileEnd - pos_));
      POMEX_ASSIGN_OR_RETURN(size_t r, r_->ReadAt(e.physOff + (pos_ - e.fileStart), buf.subspan(got, n)));
      got += r;
      pos_ += static_cast<int64_t>(r);
      if (r < n) ++idx_;  // the image ends inside this extent
    }
    // With no extents left and nothing read, the position jumps to the end, so later calls return
    // 0 at the first test even if the extents cover less than size_.
    if (got == 0 && idx_ >= ex_.size()) pos_ = size_;
    return got;
  }

 private:
  std::shared_ptr<UDFReader> r_;
  std::vector<extent> ex_;
  int64_t size_;
  int64_t pos_ = 0;
  size_t idx_ = 0;
};

}  // namespace

Result<std::vector<UDFFileIdentifier>> UDFDirectory::Entries() {
  // The outcome is kept for good, failures included: a directory that could not be read gives the
  // same error on each later call, whereas UDFFile::Size tries again.
  std::call_once(once_, [this] {
    auto entry = reader_->ReadFileEntryWithData(icb_);
    if (!entry) {
      entriesErr_ = entry.error();
      return;
    }
    // The sum is taken in 64 bits, so large recorded lengths cannot wrap and slip past the range
    // check below.
    const uint64_t h = entry->HeaderSize() + uint64_t{entry->extendedAttributesLength};
    const uint64_t a = entry->allocationDescriptorsLength;
    // Type 3 means the identifiers sit in the entry's own block, after the header and extended
    // attributes. An entry with a length but no descriptors also comes here and gives an empty
    // directory when its header fits the block.
    if (entry->AllocationType() == 3 || (a == 0 && entry->informationLength > 0)) {
      if (entry->block.size() < h + a) {
        entriesErr_ = Errorf("embedded directory data out of range (offset=%d length=%d)", h, a);
        return;
      }
      if (a > 0) parseIdentifiers(std::span(entry->block).subspan(h, a), true, entries_);
      return;
    }
    uint64_t total = 0;
    for (const auto& ad : reader_->ReadAllocationDescriptors(*entry, icb_.pref)) {
      auto phys = reader_->ResolveLBAddr(ad.lbn, ad.pref);
      if (!phys) {
        entriesErr_ = phys.error();
        return;
      }
      total += ad.length;
      // Checked before the buffer is allocated, so a damaged length cannot ask for gigabytes of
      // memory.
      if (total > kMaxDirectoryBytes) {
        entriesErr_ = Errorf("directory data exceeds %d bytes", kMaxDirectoryBytes);
        return;
      }
      std::vector<uint8_t> data(ad.length);
      if (auto s = reader_->ReadFullAt(int64_t{*phys} * reader_->BlockSize(), data); !s) {
        entriesErr_ = s.error();
        return;
      }
      parseIdentifiers(data, false, entries_);
    }
  });
  // The error goes first because entries_ may hold identifiers from extents parsed before the
  // failure.
  if (entriesErr_) return Unexpected(entriesErr_);
  return entries_;
}

std::string UDFDirectory::Key() const { return Sprintf("%d:%d", icb_.pref, icb_.lbn); }

Result<std::vector<std::shared_ptr<UDFFile>>> UDFDirectory::GetFiles() {
  POMEX_ASSIGN_OR_RETURN(auto entries, Entries());
  std::vector<std::shared_ptr<UDFFile>> out;
  for (const auto& e : entries) {
    if (e.IsDirectory()) continue;
    // Each call makes new objects, so a size or time cached in one UDFFile is not seen by those of
    // a later call.
    out.push_back(std::make_shared<UDFFile>(reader_, e.name.empty() ? "unknown" : e.name, e.icb));
  }
  return out;
}

Result<std::vector<std::shared_ptr<UDFDirectory>>> UDFDirectory::GetDirectories() {
  POMEX_ASSIGN_OR_RETURN(auto entries, Entries());
  std::vector<std::shared_ptr<UDFDirectory>> out;
  for (const auto& e : entries) {
    // The parent identifier is left out, so a walk over the children does not climb back up
    // through it.
    if (!e.IsDirectory() || e.IsParent()) continue;
    const std::string name = e.name.empty() ? "unknown" : e.name;
    out.push_back(std::make_shared<UDFDirectory>(reader_, name, joinPath(Path, name), e.icb));
  }
  return out;
}

Result<std::shared_ptr<UDFDirectory>> UDFReader::ReadDirectory(const std::string& path) {
  if (!fileSetLoaded_) return Unexpected(errors::New("file set descriptor not loaded"));
  auto dir = std::make_shared<UDFDirectory>(shared_from_this(), "", "/", rootICB_);
  // Entries is called here for its error alone, so an unreadable directory fails the lookup
  // instead of the caller's first listing.
  POMEX_RETURN_IF_ERROR(dir->Entries());
  if (path.empty() || path == "/") return dir;
  for (const std::string& part : split(path[0] == '/' ? path.substr(1) : path)) {
    if (part.empty()) continue;
    POMEX_ASSIGN_OR_RETURN(auto children, dir->GetDirectories());
    auto it =
        std::find_if(children.begin(), children.end(), [&](const auto& c) { return EqualFoldName(c->Name, part); });
    if (it == children.end()) return Unexpected(Errorf("directory not found: %s", part));
    dir = *it;
    POMEX_RETURN_IF_ERROR(dir->Entries());
  }
  return dir;
}

Result<std::shared_ptr<UDFFile>> UDFReader::FindFile(const std::string& path) {
  if (!fileSetLoaded_) return Unexpected(errors::New("file set descriptor not loaded"));
  auto dir = std::make_shared<UDFDirectory>(shared_from_this(), "", "/", rootICB_);
  const auto parts = split(!path.empty() && path[0] == '/' ? path.substr(1) : path);
  // All parts but the last are directories. Unlike in ReadDirectory, an empty part is not skipped:
  // "/BDMV//index.bdmv" looks for a directory with an empty name and fails.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    POMEX_ASSIGN_OR_RETURN(auto children, dir->GetDirectories());
    auto it =
        std::find_if(children.begin(), children.end(), [&](const auto& c) { return EqualFoldName(c->Name, parts[i]); });
    if (it == children.end()) return Unexpected(Errorf("directory not found: %s", parts[i]));
    dir = *it;
  }
  POMEX_ASSIGN_OR_RETURN(auto files, dir->GetFiles());
  auto it =
      std::find_if(files.begin(), files.end(), [&](const auto& f) { return EqualFoldName(f->Name, parts.back()); });
  if (it == files.end()) return Unexpected(Errorf("file not found: %s", parts.back()));
  return *it;
}

int64_t UDFFile::Size() {
  if (known_) return size_;
  auto e = reader_->ReadFileEntryWithData(icb_);
  // known_ stays false here, which is what lets a later call try again.
  if (!e) return 0;
  size_ = e->informationLength > uint64_t(INT64_MAX) ? 0 : static_cast<int64_t>(e->informationLength);
  modTime_ = convertTimestamp(e->modificationTime);
  known_ = true;
  return size_;
}

std::chrono::system_clock::time_point UDFFile::ModTime() {
  // Size fills size_ and modTime_ from the same entry, so asking for either one caches both.
  if (!known_) Size();
  return known_ ? modTime_ : std::chrono::system_clock::time_point{};
}

Result<std::vector<UDFExtent>> UDFFile::Extents() {
  POMEX_ASSIGN_OR_RETURN(UDFEntry e, reader_->ReadFileEntryWithData(icb_));
  const int64_t length = e.informationLength > uint64_t(INT64_MAX) ? 0 : static_cast<int64_t>(e.informationLength);
  const auto descs = reader_->ReadAllocationDescriptors(e, icb_.pref);
  // An empty file needs no extent; one that holds bytes cannot be read without them.
  if (descs.empty() && length == 0) return std::vector<UDFExtent>{};
  if (descs.empty()) return Unexpected(errors::New("no allocation descriptors found"));
  std::vector<UDFExtent> out;
  int64_t covered = 0;
  for (const auto& ad : descs) {
    if (covered >= length) break;
    if (ad.length == 0) continue;
    POMEX_ASSIGN_OR_RETURN(uint32_t phys, reader_->ResolveLBAddr(ad.lbn, ad.pref));
    // The last extent is cut to the file's length: 10340 bytes in blocks of 2048 give five full
    // extents and one of 100 bytes.
    const int64_t n = std::min<int64_t>(ad.length, length - covered);
    out.push_back({covered, n, int64_t{phys} * reader_->BlockSize()});
    covered += n;
  }
  return out;
}

Result<std::unique_ptr<ReadStream>> UDFFile::Open() {
  POMEX_ASSIGN_OR_RETURN(UDFEntry e, reader_->ReadFileEntryWithData(icb_));
  const int64_t length = e.informationLength > uint64_t(INT64_MAX) ? 0 : static_cast<int64_t>(e.informationLength);
  POMEX_ASSIGN_OR_RETURN(std::vector<UDFExtent> found, Extents());
  std::vector<extentReader::extent> extents;
  for (const UDFExtent& x : found) extents.push_back({x.FileOffset, x.FileOffset + x.Length, x.ImageOffset});
  // A lone extent sets the size itself, which may be less than the recorded length. With several,
  // the recorded length is used and Read ends the stream if they run out sooner.
  const int64_t size = extents.size() == 1 ? extents[0].fileEnd : (extents.empty() ? 0 : length);
  return std::unique_ptr<ReadStream>(std::make_unique<extentReader>(reader_, std::move(extents), size));
}

}  // namespace pomex::bdinfo
