/*
 * Cleans paths as text and compares them both as text and by their real place on disk. Clean and
 * Base never touch the disk. SamePath and IsWithinRoot first make both paths absolute with
 * CleanAbs, then compare the real forms from EvalExistingPrefix, which also handles paths whose
 * tail does not exist yet. For SamePath either match is enough, whereas IsWithinRoot needs the
 * textual test to pass and the real one not to contradict it.
 */
#include "pathutil/pathutil.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "base/strings.h"

namespace pomex::pathutil {

namespace {

// Lexical cleaning with "/" as the only separator, as Go's path.Clean does it.
std::string CleanSlash(std::string_view p) {
  if (p.empty()) return ".";
  const bool rooted = p.front() == '/';
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view elem = p.substr(i, j - i);
    i = j + 1;
    if (elem.empty() || elem == ".") continue;
    if (elem == "..") {
      // "a/../.." first removes "a", then has nothing left to remove and keeps "..", since a
      // relative path may climb. In "/../x" the ".." is dropped, because nothing lies above the
      // root.
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back(elem);
      }
      continue;
    }
    parts.push_back(elem);
  }
  std::string out = rooted ? "/" : "";
  out += strings::Join(parts, "/");
  if (out.empty()) return ".";
  return out;
}

std::optional<std::string> CleanAbs(std::string_view path) {
  std::string_view trimmed = strings::TrimSpace(path);
  if (trimmed.empty()) return std::nullopt;
  std::string cleaned = CleanSlash(trimmed);
  // CleanSlash returns at least ".", so front() has a character to read.
  if (cleaned.front() == '/') return cleaned;
  // getcwd allocates the buffer here, and it must be released with free, not delete.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return std::nullopt;
  return CleanSlash(std::string(cwd.get()) + "/" + cleaned);
}

std::optional<std::string> ResolveExistingPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return CleanSlash(real.get());
}

// The real path of the longest existing prefix, followed by the elements that do not exist yet.
std::optional<std::string> EvalExistingPrefix(std::string_view path) {
  std::string current = CleanSlash(path);
  std::vector<std::string> missing;
  for (;;) {
    if (auto resolved = ResolveExistingPath(current)) {
      std::string out = *resolved;
      for (auto it = missing.rbegin(); it != missing.rend(); ++it) out += "/" + *it;
      // Cleaned again because a prefix resolved to "/" gives "//x" after the join.
      return CleanSlash(out);
    }
    size_t slash = current.rfind('/');
    std::string parent;
    if (slash == std::string::npos) {
      parent = ".";
    } else if (slash == 0) {
      parent = "/";
    } else {
      parent = current.substr(0, slash);
    }
    // "/" and "." are their own parents; stopping there keeps the loop from running forever.
    if (parent == current) return std::nullopt;
    // Names are collected from the end of the path towards its start, hence the reverse walk when
    // they are put back.
    missing.push_back(slash == std::string::npos ? current : current.substr(slash + 1));
    current = parent;
  }
}

bool IsWithinCleanRoot(const std::string& root, const std::string& path) {
  // The root "/" needs its own case: in "/data" the character after it is "d", not the "/" the
  // next test looks for.
  if (root == path || root == "/") return true;
  // The "/" check keeps "/data2/x" out of "/data". Both arguments must be clean, as a trailing
  // slash on root would break it.
  return path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
         path[root.size()] == '/';
}

}  // namespace

std::string Clean(std::string_view path) {
  std::string_view trimmed = strings::TrimSpace(path);
  if (trimmed.empty()) return "";
  return CleanSlash(trimmed);
}

std::string Base(std::string_view path) {
  std::string cleaned = Clean(path);
  if (cleaned.empty()) return "";
  size_t slash = cleaned.rfind('/');
  std::string last = slash == std::string::npos ? cleaned : cleaned.substr(slash + 1);
  // Only the root leaves nothing after its last slash, since cleaned paths do not end in one.
  return last.empty() ? "/" : last;
}

bool SamePath(std::string_view a, std::string_view b) {
  auto abs_a = CleanAbs(a);
  auto abs_b = CleanAbs(b);
  if (!abs_a || !abs_b) return false;
  if (*abs_a == *abs_b) return true;
  auto real_a = EvalExistingPrefix(*abs_a);
  auto real_b = EvalExistingPrefix(*abs_b);
  return real_a && real_b && *real_a == *real_b;
}

bool IsWithinRoot(std::string_view root, std::string_view path) {
  auto abs_root = CleanAbs(root);
  auto abs_path = CleanAbs(path);
  if (!abs_root || !abs_path || !IsWithinCleanRoot(*abs_root, *abs_path)) return false;
  auto real_root = EvalExistingPrefix(*abs_root);
  auto real_path = EvalExistingPrefix(*abs_path);
  // A prefix that cannot be resolved leaves the lexical answer standing.
  if (!real_root || !real_path) return true;
  // Catches a link below root that leads out of it, which the textual test accepts.
  return IsWithinCleanRoot(*real_root, *real_path);
}

}  // namespace pomex::pathutil
