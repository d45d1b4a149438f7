// A size-limited log file: before a write would make it too large, older copies shift up by one
// (pomex.log.1 is the newest, .<max_files> the oldest) and a fresh file starts.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::logging {

inline constexpr int64_t kBytesPerMiB = 1048576;

// max_total_size_mb MiB spread over max_files files (at least one byte); 0 when either is not
// positive.
int64_t maxBytesPerFile(int64_t max_total_size_mb, int64_t max_files);

class RotatingWriter {
 public:
  // Fails for a limit or count of zero or less, and when the file cannot be opened.
  static Result<std::unique_ptr<RotatingWriter>> Open(std::string path, int64_t max_bytes, int64_t max_files);
  ~RotatingWriter();
  RotatingWriter(const RotatingWriter&) = delete;
  RotatingWriter& operator=(const RotatingWriter&) = delete;

  // Writes data whole, rotating first when it would not fit. A line longer than the limit goes
  // whole into a fresh file.
  Status Write(std::string_view data);
  // Closes the file for good: later writes fail.
  Status Close();

  const std::string& path() const { return path_; }

 private:
  RotatingWriter(std::string path, int64_t max_bytes, int64_t max_files)
      : path_(std::move(path)), max_bytes_(max_bytes), max_files_(max_files) {}
  Status OpenLocked();
  Status RotateLocked();

  std::mutex mu_;
  const std::string path_;
  const int64_t max_bytes_;
  const int64_t max_files_;
  int fd_ = -1;
  // After Close, writes fail instead of reopening the file.
  bool closed_ = false;
  int64_t size_ = 0;
};

}  // namespace pomex::logging
