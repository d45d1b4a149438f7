// File helpers: atomic replacement, private folders, bounded reads and paths kept inside a root.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace pomex::files {

inline constexpr mode_t kPrivateDirMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;

// Sentinels matched through PathError by errors::Is, like Go's fs.ErrNotExist and friends.
extern const Error ErrNotExist;    // "file does not exist"
extern const Error ErrExist;       // "file already exists"
extern const Error ErrPermission;  // "permission denied"
// A read met more bytes than its bound.
extern const Error ErrTooLarge;    // "file too large"
// A relative path would leave its root.
extern const Error ErrOutsideRoot;  // "path escapes root"

// Go's *fs.PathError: "<op> <path>: <errno text>", e.g. "open /x/y: no such file or directory".
class PathError : public ErrorNode {
 public:
  PathError(std::string op, std::string path, int err) : op_(std::move(op)), path_(std::move(path)), errno_(err) {}
  std::string Message() const override;
  bool Is(const Error& target) const override;
  const std::string& op() const { return op_; }
  const std::string& path() const { return path_; }
  int error_number() const { return errno_; }

 private:
  std::string op_;
  std::string path_;
  int errno_;
};

// A PathError for errno err.
Error MakePathError(std::string_view op, const std::filesystem::path& path, int err);

// Replaces target with data so that readers see the old file or the new one, never a part:
// a temporary file beside the target (created exclusively with mode), written, synced and
// given mode, renamed over the target, then the folder synced. On failure the temporary is
// removed and the old target is untouched.
Status WriteFileAtomic(const std::filesystem::path& target, std::string_view data, mode_t mode);

// Creates path and its missing parents with mode (before the umask, as mkdir does); an
// existing folder is left as it is. An existing non-folder is an error.
Status MkdirAll(const std::filesystem::path& path, mode_t mode = kPrivateDirMode);

// The whole file, or ErrTooLarge when it holds more than max_bytes.
Result<std::string> ReadFile(const std::filesystem::path& path, size_t max_bytes);

// Creates or truncates path and writes data; the file ends with exactly mode, also when it
// existed with another one.
Status WriteFile(const std::filesystem::path& path, std::string_view data, mode_t mode);

// root joined with relative, cleaned lexically ("." and empty elements dropped, ".." taking
// the element before it). Refuses (ErrOutsideRoot) an absolute relative, a ".." that climbs
// above root and a NUL byte. Only "/" separates: a backslash is part of a name on Linux.
Result<std::filesystem::path> JoinWithin(const std::filesystem::path& root,
                                         std::string_view relative);

// JoinWithin, then every symbolic link on the way is followed element by element (root included,
// dangling links too, since writing through one creates its target) and the result must still
// lie inside the resolved root; the part that does not exist yet is kept as written. root must
// exist.
Result<std::filesystem::path> ResolveWithin(const std::filesystem::path& root,
                                            std::string_view relative);

// Whether path equals base or lies below it, comparing whole elements lexically.
bool IsWithin(const std::filesystem::path& base, const std::filesystem::path& path);

namespace testing {
// Lets tests make a step of the file writers fail: the hook gets the step's name ("create",
// "write", "sync", "chmod", "close", "rename", "syncdir") and returns an errno to inject, or 0.
using FaultHook = std::function<int(std::string_view step)>;
void SetFaultHook(FaultHook hook);
}  // namespace testing

}  // namespace pomex::files
