// What a disc image is, before any disc reader is given it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "base/files.h"
#include "base/format.h"
#include "bdinfo/fs/fs.h"
#include "bdinfo/fs/udf/udf.h"

namespace pomex::bdinfo {

const Error ErrImageCutShort = errors::New("disc image is cut short");
const Error ErrNoDiscFolder = errors::New("holds neither BDMV nor VIDEO_TS");
const Error ErrOnlyISO9660 = errors::New("ISO 9660 only");

namespace {

constexpr int64_t kVolumeSector = 2048;
// ISO 9660's primary volume descriptor: sector 16, its volume space size at byte 80.
constexpr int64_t kISO9660DescriptorAt = 16 * kVolumeSector;
constexpr size_t kISO9660VolumeSpaceAt = 80;
// A UDF volume keeps an anchor at sector 256: an image that ends before it was cut short.
constexpr int64_t kUDFFirstAnchorEnd = 257 * kVolumeSector;

constexpr uint16_t kAnchorTag = 2;

struct volumeFacts {
  int64_t fileSize = 0;
  bool iso9660 = false;
  int64_t iso9660Size = 0;  // bytes the ISO 9660 volume records
  bool udfMarked = false;   // an NSR descriptor in the recognition sequence
  bool endAnchor = false;   // an anchor at the last sector or 256 before it, as a whole volume has
};

Result<volumeFacts> readVolumeFacts(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Unexpected(Errorf("failed to open ISO file: %w", files::MakePathError("open", path, errno)));
  volumeFacts v;
  struct stat st {};
  if (::fstat(fd, &st) == 0) v.fileSize = st.st_size;
  std::array<uint8_t, kVolumeSector> d{};
  for (int64_t sector = 16; sector < 32; ++sector) {
    if (::pread(fd, d.data(), d.size(), sector * kVolumeSector) != static_cast<ssize_t>(d.size())) break;
    const std::string_view id(reinterpret_cast<const char*>(d.data() + 1), 5);
    if (id == "CD001" && d[0] == 1 && sector * kVolumeSector == kISO9660DescriptorAt) {
      v.iso9660 = true;
      const uint8_t* n = d.data() + kISO9660VolumeSpaceAt;
      v.iso9660Size = int64_t{n[0] | n[1] << 8 | n[2] << 16 | uint32_t{n[3]} << 24} * kVolumeSector;
    }
    if (id == "NSR02" || id == "NSR03") v.udfMarked = true;
    if (id == "TEA01" || d[1] == 0) break;
  }
  const int64_t last = v.fileSize / kVolumeSector - 1;
  for (int64_t sector : {last, last - 256}) {
    uint8_t tag[2] = {};
    if (sector > 256 && ::pread(fd, tag, 2, sector * kVolumeSector) == 2 && (tag[0] | tag[1] << 8) == kAnchorTag)
      v.endAnchor = true;
  }
  ::close(fd);
  return v;
}

}  // namespace

Result<DiscImageKind> InspectDiscImage(const std::string& path) {
  POMEX_ASSIGN_OR_RETURN(volumeFacts v, readVolumeFacts(path));
  if (v.iso9660 && v.iso9660Size > v.fileSize) return Unexpected(ErrImageCutShort);
  auto reader = UDFReader::Open(path);
  if (!reader) {
    if (errors::Is(reader.error(), ErrNotUDF)) {
      if (v.iso9660) return Unexpected(errors::Wrapped("not a valid UDF volume: ISO 9660 only", {ErrNotUDF, ErrOnlyISO9660}));
      return Unexpected(reader.error());
    }
    if (v.udfMarked && v.fileSize < kUDFFirstAnchorEnd) return Unexpected(ErrImageCutShort);
    return Unexpected(reader.error());
  }
  const int64_t partitionEnd =
      (int64_t{(*reader)->PartitionStart()} + (*reader)->PartitionSize()) * (*reader)->BlockSize();
  // A volume that says it is longer than the image and has lost its closing anchor was cut.
  if (partitionEnd > v.fileSize && !v.endAnchor) {
    (void)(*reader)->Close();
    return Unexpected(ErrImageCutShort);
  }
  auto root = (*reader)->ReadDirectory("/");
  Result<std::vector<std::shared_ptr<UDFDirectory>>> dirs =
      root ? (*root)->GetDirectories() : Result<std::vector<std::shared_ptr<UDFDirectory>>>(Unexpected(root.error()));
  (void)(*reader)->Close();
  if (!dirs) return Unexpected(dirs.error());
  bool dvd = false;
  for (const auto& d : *dirs) {
    if (EqualFoldName(d->Name, "BDMV")) return DiscImageKind::kBDMV;
    if (EqualFoldName(d->Name, "VIDEO_TS")) dvd = true;
  }
  if (dvd) return DiscImageKind::kDVD;
  return Unexpected(ErrNoDiscFolder);
}

}  // namespace pomex::bdinfo
