#include "api/upload_standings.h"

#include <algorithm>
#include <set>

#include "base/strings.h"

namespace pomex::api {

namespace {

std::string statusKey(std::string_view status) { return strings::ToLower(strings::TrimSpace(status)); }

bool isPending(std::string_view status) {
  const std::string s = statusKey(status);
  return s == kUploadStatusPending || s == kUploadStatusPendingInternal;
}

}  // namespace

bool UploadStatusSiteTook(std::string_view status) {
  const std::string s = statusKey(status);
  return s == kUploadStatusUploaded || s == kUploadStatusUploadedWithWarnings || s == "success" || s == "completed";
}

bool UploadRecordMayHaveReached(const UploadRecord& r) {
  const std::string s = statusKey(r.Status);
  return r.RequestSent || UploadStatusSiteTook(s) || s == kUploadStatusPending || s == kUploadStatusPendingInternal;
}

std::vector<TrackerUploadStanding> TrackerUploadStandings(const std::vector<UploadRecord>& newestFirst) {
  std::vector<TrackerUploadStanding> out;
  std::set<std::string> reached;
  for (const UploadRecord& r : newestFirst) {
    std::string t = strings::ToUpper(strings::TrimSpace(r.Tracker));
    if (t.empty()) continue;
    auto it = std::ranges::find_if(out, [&](const TrackerUploadStanding& s) { return s.Tracker == t; });
    if (it == out.end()) {
      // The tracker's latest record speaks until an older one that may have reached the site is found.
      out.push_back({t, r, std::nullopt});
      if (UploadRecordMayHaveReached(r)) reached.insert(t);
      continue;
    }
    if (reached.contains(t) && UploadStatusSiteTook(r.Status) && !UploadStatusSiteTook(it->Standing.Status))
      it->TookBefore = true;
    if (reached.contains(t) || !UploadRecordMayHaveReached(r)) continue;
    if (!it->Beside) it->Beside = it->Standing;
    it->Standing = r;
    reached.insert(t);
  }
  return out;
}

std::string ReleaseUploadStatus(const std::vector<TrackerUploadStanding>& standings) {
  if (standings.empty()) return "";
  std::string took;
  for (const TrackerUploadStanding& s : standings) {
    // A site that took the release before an upload that got no answer holds it, with a warning.
    if (s.TookBefore && s.Standing.RequestSent && !isPending(s.Standing.Status))
      return std::string(kUploadStatusUploadedWithWarnings);
    if (!UploadStatusSiteTook(s.Standing.Status)) continue;
    if (statusKey(s.Standing.Status) == kUploadStatusUploadedWithWarnings) return s.Standing.Status;
    if (took.empty()) took = s.Standing.Status;
  }
  if (!took.empty()) return took;
  // Standings come in the order of their trackers' latest records, not of their own.
  const TrackerUploadStanding* newest = &standings.front();
  for (const TrackerUploadStanding& s : standings) {
    const UploadRecord& a = s.Standing;
    const UploadRecord& b = newest->Standing;
    if (b.CreatedAt < a.CreatedAt || (a.CreatedAt == b.CreatedAt && a.ID > b.ID)) newest = &s;
  }
  return newest->Standing.Status;
}

std::vector<std::string> UnansweredUploadTrackers(const std::vector<TrackerUploadStanding>& standings) {
  std::vector<std::string> out;
  for (const TrackerUploadStanding& s : standings) {
    // A record still pending is read so only while its attempt runs: its answer may yet come.
    if (s.Standing.RequestSent && !isPending(s.Standing.Status)) out.push_back(s.Standing.Tracker);
  }
  return out;
}

}  // namespace pomex::api
