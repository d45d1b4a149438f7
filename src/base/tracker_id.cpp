/*
 * Brings tracker ids to one spelling, singly or as a sorted set, so that ids differing only in
 * case or outer blanks compare equal.
 */
#include "base/tracker_id.h"

#include <algorithm>

#include "base/strings.h"

namespace pomex {

std::string NormalizeTrackerID(std::string_view id) { return strings::ToUpper(strings::TrimSpace(id)); }

std::vector<std::string> NormalizeTrackerSet(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  for (const auto& t : ids) {
    std::string id = NormalizeTrackerID(t);
    if (!id.empty()) out.push_back(std::move(id));
  }
  // unique drops only neighbouring duplicates, so the sort comes first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace pomex
