// The analysed file as the parsers read it: a seekable stream and reads at offsets over one open
// descriptor. Every read first checks the analysis's context, so a cancelled analysis stops at
// its next read, and every read counts toward a bound on the bytes one analysis may read.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace pomex::darodirar::analyser {

// The most one analysis reads from its files, whatever their size: the head, the parsers'
// windows and the x264 scan stay well below it. Reads past it come back short.
inline constexpr uint64_t kAnalysisReadBudget = 64ull << 20;
// The most one window read hands back at once.
inline constexpr size_t kMaxWindowBytes = 16u << 20;

class mediaFile {
 public:
  // Opens path for reading; the error is the system's, unwrapped.
  static Result<mediaFile> Open(const std::string& path, const Context& ctx,
                                uint64_t budget = kAnalysisReadBudget);
  mediaFile() = default;
  mediaFile(mediaFile&& other) noexcept;
  mediaFile& operator=(mediaFile&& other) noexcept;
  mediaFile(const mediaFile&) = delete;
  mediaFile& operator=(const mediaFile&) = delete;
  ~mediaFile();

  const std::string& Path() const { return path_; }
  // The size from the open descriptor's status.
  Result<int64_t> Size() const;

  // Reads at the stream position, moving it; fewer bytes at the end of the file or the budget.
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

  // Bytes handed back by reads so far, and whether a read was cut by the budget.
  uint64_t BytesRead() const { return bytesRead_; }
  bool BudgetReached() const { return budgetReached_; }
  const Context& Ctx() const { return ctx_; }

 private:
  void Close();
  size_t allowance(size_t want);

  int fd_ = -1;
  std::string path_;
  Context ctx_;
  int64_t position_ = 0;
  uint64_t budget_ = kAnalysisReadBudget;
  uint64_t bytesRead_ = 0;
  bool budgetReached_ = false;
};

}  // namespace pomex::darodirar::analyser
