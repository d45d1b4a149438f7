// The disc model's records: clip information files, stream files with their interleaved twins
// and per-interval diagnostics, and the playlists with the clips they play. The disc owns them;
// playlists and clips refer to the shared files by pointer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "bdinfo/fs/fs.h"
#include "bdinfo/settings/settings.h"
#include "bdinfo/stream/stream.h"

namespace pomex::bdinfo {

using StreamMap = std::map<uint16_t, StreamPtr>;

class StreamClipFile {
 public:
  explicit StreamClipFile(FileInfoPtr file);
  Status Scan();

  FileInfoPtr FileInfo;
  std::string Name;
  std::string FileType;
  StreamMap Streams;
  std::vector<uint16_t> StreamOrder;
};

struct InterleavedFile {
  FileInfoPtr FileInfo;
  std::string Name;
  int64_t Size = 0;
};

struct StreamDiagnostics {
  uint64_t Bytes = 0;
  uint64_t Packets = 0;
  double Marker = 0;
  double Interval = 0;
  std::string Tag;
};

class PlaylistFile;

// Called with byte counts as the scan walks a file.
using ByteProgressFunc = std::function<void(uint64_t)>;

class StreamFile {
 public:
  explicit StreamFile(FileInfoPtr file);
  std::string DisplayName(const bdinfo::Settings& settings) const;

  // Walks the file packet by packet, credits the playlists that use it and runs the codec
  // probes. creditLock guards the playlists' shared records when files are scanned in parallel.
  Status ScanWithProgress(const Context& ctx, const std::vector<PlaylistFile*>& playlists, bool probeAll,
                          const ByteProgressFunc& progress, std::mutex* creditLock = nullptr);
  Status Scan(const std::vector<PlaylistFile*>& playlists, bool probeAll) {
    return ScanWithProgress(Context::Background(), playlists, probeAll, nullptr);
  }

  FileInfoPtr FileInfo;
  std::string Name;
  int64_t Size = 0;
  double Length = 0;
  InterleavedFile* Interleaved = nullptr;
  StreamMap Streams;
  std::vector<uint16_t> StreamOrder;
  std::map<uint16_t, std::vector<StreamDiagnostics>> Diagnostics;
};

struct StreamClip {
  bdinfo::Settings Settings;
  int AngleIndex = 0;
  std::string Name;
  double TimeIn = 0, TimeOut = 0;
  double RelativeTimeIn = 0, RelativeTimeOut = 0;
  double Length = 0;
  double RelativeLength = 0;
  uint64_t FileSize = 0;
  uint64_t InterleavedFileSize = 0;
  uint64_t PayloadBytes = 0;
  uint64_t PacketCount = 0;
  double PacketSeconds = 0;
  std::vector<double> Chapters;
  StreamFile* File = nullptr;
  StreamClipFile* ClipFile = nullptr;

  std::string DisplayName() const;
  uint64_t PacketSize() const { return PacketCount * 192; }
  uint64_t PacketBitRate() const;
  bool IsCompatible(const StreamClip& other) const;
};

class PlaylistFile {
 public:
  PlaylistFile(FileInfoPtr file, const bdinfo::Settings& settings);
  Status Scan(const std::map<std::string, std::unique_ptr<StreamFile>>& streamFiles,
              const std::map<std::string, std::unique_ptr<StreamClipFile>>& clipFiles);
  void Initialize();
  bool IsValid() const;
  void ClearBitrates();

  uint64_t FileSize() const;
  uint64_t MainAngleFileSize() const;
  uint64_t InterleavedFileSize() const;
  uint64_t TotalSize() const;
  uint64_t TotalAngleSize() const;
  uint64_t TotalBitRate() const;
  uint64_t TotalAngleBitRate() const;
  double TotalLength() const;
  double TotalAngleLength() const;

  FileInfoPtr FileInfo;
  // Its copy in BDMV/BACKUP/PLAYLIST, read in its place when the file itself is damaged, as
  // players do; null when the disc has none.
  FileInfoPtr BackupFileInfo;
  bool ReadFromBackup = false;
  std::string Name;
  std::string FileType;
  bool IsInitialized = false;
  bdinfo::Settings Settings;
  bool HasHiddenTracks = false;
  bool HasLoops = false;
  bool IsCustom = false;
  bool MVCBaseViewR = false;
  std::vector<double> Chapters;
  StreamMap Streams;
  StreamMap PlaylistStreams;
  std::vector<std::unique_ptr<StreamClip>> StreamClips;
  std::vector<StreamMap> AngleStreams;
  std::vector<std::map<double, StreamClip*>> AngleClips;
  int AngleCount = 0;
  std::vector<StreamPtr> SortedStreams, VideoStreams, AudioStreams, TextStreams, GraphicsStreams;

  void loadStreamClips();
  void updateVBRBitrates();
};

int StreamTypeSortIndex(uint8_t type);
int CompareAudioStreams(const AudioStream& a, const AudioStream& b);
int CompareGraphicsStreams(const Stream& a, const Stream& b);
int CompareTextStreams(const Stream& a, const Stream& b);

// The elementary-stream PIDs of a stream file's program map, in table order.
std::pair<std::vector<uint16_t>, bool> DetectPMTStreamOrder(const FileInfoPtr& file, const Context& ctx);

// A navigation file read whole (bounded).
Result<std::vector<uint8_t>> ReadWholeFile(const FileInfoPtr& file);
std::string UpperName(const std::string& s);

// Bytes of fixed capacity that never move once allocated: the scan appends a stream's first
// payload bytes until it is full, and the codec probes read them. Large buffers sit on large pages,
// which cost a few page faults to fill instead of one per 4 KiB.
class CodecBuffer {
 public:
  CodecBuffer() = default;
  explicit CodecBuffer(size_t capacity);
  size_t capacity() const { return capacity_; }
  size_t size() const { return size_; }
  bool full() const { return size_ == capacity_; }
  std::span<const uint8_t> bytes() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  // Appends what fits of p[0, n).
  void append(const uint8_t* p, size_t n);
  explicit operator bool() const { return data_ != nullptr; }

 private:
  struct freeBytes {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], freeBytes> data_;
  size_t capacity_ = 0, size_ = 0;
};

// Memory for len bytes, on large pages where the system offers them; released with std::free.
uint8_t* AllocateLargePages(size_t len);

// Reusable probe buffers of the three capacities the scan uses.
inline constexpr size_t kCodecBufferVideo = 0x500000, kCodecBufferAudio = 0x40000, kCodecBufferOther = 0x20000;
CodecBuffer GetCodecBuffer(size_t capacity);
void PutCodecBuffer(CodecBuffer buffer);

}  // namespace pomex::bdinfo
