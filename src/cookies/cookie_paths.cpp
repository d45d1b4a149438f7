#include "cookies/cookie_paths.h"

#include "base/strings.h"
#include "db/dataroot.h"
#include "pathutil/pathutil.h"

namespace pomex::cookies {

std::vector<std::string> CookiePathCandidates(std::string_view db_path, std::string_view tracker_id,
                                              const std::vector<std::string>& suffixes) {
  std::vector<std::string> out;
  const std::string_view id = strings::TrimSpace(tracker_id);
  if (strings::TrimSpace(db_path).empty() || id.empty()) return out;
  for (const std::string& suffix : suffixes) {
    const std::string name = std::string(id) + suffix;
    if (name == "." || name == ".." || strings::ContainsAny(name, "/") || name.find('\0') != std::string::npos)
      continue;
    auto path = db::FileInSubdir(db_path, db::kCookiesDirName, name);
    if (!path) continue;
    out.push_back(pathutil::Clean(*path));
  }
  return out;
}

}  // namespace pomex::cookies
