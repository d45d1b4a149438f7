// The analysed file as the parsers read it: a seekable stream and reads at offsets over one open
// descriptor. Every read first checks the analysis's context, so a cancelled analysis stops at
// its next read. Each container plans the read windows it needs (a head, the ranges a scan
// walks, a middle, a tail) and every read counts toward the limit of the window it falls in; a
// window cut by its limit is recorded by name, so the result can say it was read short.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex::dvdvideo::videots {
class File;
}

namespace pomex::darodirar::analyser {

// The most one read window reads, whatever the file's size. Reads past it come back short.
inline constexpr uint64_t kReadWindowLimit = 64ull << 20;
// The window the reads before a container's first window count toward: the detection head and
// whatever a container reads without planning a window.
inline constexpr std::string_view kHeadWindow = "head";
// The most one window read hands back at once.
inline constexpr size_t kMaxWindowBytes = 16u << 20;

// Asks for huge pages behind the 2 MiB-aligned part of a fresh buffer of n bytes, before its first
// touch: a large read then costs its copy, not one page fault per 4 KiB, which costs more.
void adviseHugePages(uint8_t* data, size_t n);

class mediaFile {
 public:
  // Opens path for reading; the error is the system's, unwrapped. A file of a DVD image's
  // VIDEO_TS folder ("/d/FILM.iso/VIDEO_TS/VTS_01_0.IFO") is read through the image.
  // window_limit is the limit of every window that names none.
  static Result<mediaFile> Open(const std::string& path, const Context& ctx, uint64_t window_limit = kReadWindowLimit);
  mediaFile() = default;
  mediaFile(mediaFile&& other) noexcept;
  mediaFile& operator=(mediaFile&& other) noexcept;
  mediaFile(const mediaFile&) = delete;
  mediaFile& operator=(const mediaFile&) = delete;
  ~mediaFile();

  const std::string& Path() const { return path_; }
  // The size from the open descriptor's status.
  Result<int64_t> Size() const;

  // Reads at the stream position, moving it; fewer bytes at the end of the file or the window.
  Result<size_t> Read(std::span<uint8_t> buffer);
  // Reads at offset without moving the stream position.
  Result<size_t> ReadAt(uint64_t offset, std::span<uint8_t> buffer);
  // Fills buffer from offset until it is full or the file ends (errors only shorten it).
  size_t ReadFullAt(uint64_t offset, std::span<uint8_t> buffer);
  // A window of at most n bytes (capped at kMaxWindowBytes) from offset.
  Result<std::vector<uint8_t>> ReadWindow(uint64_t offset, size_t n);

  // Sets the stream position from the start, the position or the end (SEEK_SET, SEEK_CUR,
  // SEEK_END); returns the new position.
  Result<int64_t> Seek(int64_t offset, int whence);
  int64_t Position() const { return position_; }

  // Starts the named read window: the reads until EndWindow count toward its own limit (0: the
  // file's window limit). Windows nest; EndWindow goes back to the one before, whose count goes
  // on where it stopped. Prefer readWindowScope.
  void BeginWindow(std::string_view name, uint64_t limit = 0);
  void EndWindow();
  std::string_view Window() const { return window_.name; }

  // Serves the reads that start inside [offset, offset + bytes.size()) from bytes, a copy of that
  // part of the file read once already: those bytes count toward no window again. A read that runs
  // past the copy goes on in the file. One copy at a time; an empty one lets it go.
  void Hold(uint64_t offset, std::vector<uint8_t> bytes);

  // Bytes handed back by reads so far, in every window.
  uint64_t BytesRead() const { return bytesRead_; }
  // Whether a read was cut by its window's limit, and the names of the windows cut, in order.
  bool BudgetReached() const { return !cutWindows_.empty(); }
  const std::vector<std::string>& CutWindows() const { return cutWindows_; }
  const Context& Ctx() const { return ctx_; }

 private:
  struct readWindow {
    std::string name{kHeadWindow};
    uint64_t limit = kReadWindowLimit;
    uint64_t used = 0;
  };

  void Close();
  size_t allowance(size_t want) const;
  // Records the window as cut when the file goes on past end.
  void noteCut(uint64_t end);

  int fd_ = -1;
  std::shared_ptr<const dvdvideo::videots::File> member_;  // in place of fd_, inside an image
  std::string path_;
  Context ctx_;
  int64_t position_ = 0;
  uint64_t windowLimit_ = kReadWindowLimit;
  readWindow window_;
  std::vector<readWindow> outer_;
  uint64_t bytesRead_ = 0;
  std::vector<std::string> cutWindows_;
  uint64_t heldAt_ = 0;
  std::vector<uint8_t> held_;
};

// A read window for the reads of one scope.
class readWindowScope {
 public:
  readWindowScope(mediaFile& file, std::string_view name, uint64_t limit = 0) : file_(file) {
    file_.BeginWindow(name, limit);
  }
  ~readWindowScope() { file_.EndWindow(); }
  readWindowScope(const readWindowScope&) = delete;
  readWindowScope& operator=(const readWindowScope&) = delete;

 private:
  mediaFile& file_;
};

}  // namespace pomex::darodirar::analyser
