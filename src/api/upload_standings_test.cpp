/*
 * Checks how a release's upload records, listed newest first, reduce to one standing per tracker
 * and then to one status for the whole release. Both tests build their records with rec and run
 * them through TrackerUploadStandings; the second hands the result on to ReleaseUploadStatus and
 * UnansweredUploadTrackers. The order inside each list carries meaning, since rec sets no time on
 * a record. Failures are told apart by the case name streamed after each check.
 */
#include "api/upload_standings.h"

#include <gtest/gtest.h>

namespace pomex::api {
namespace {

// The tables leave sent false for uploaded records too: the status alone must be enough for those
// to count as having reached the site, while for failed and stopped records the flag decides.
UploadRecord rec(const char* tracker, const char* status, bool sent = false, const char* reason = "", int64_t id = 0) {
  UploadRecord r;
  r.Tracker = tracker;
  r.Status = status;
  r.RequestSent = sent;
  r.Reason = reason;
  r.ID = id;
  return r;
}

// Records newest first, and what stands for each tracker: a record that sent nothing never takes
// the place of one that may have reached the site; it is said beside it.
TEST(TrackerUploadStandings, Table) {
  struct Want {
    const char* tracker;
    const char* standing;
    const char* beside;  // "" for none
    // Expected true only where an older upload was taken and the standing one was not: failed
    // after uploaded sets it, uploaded after uploaded-with-warnings does not.
    bool tookBefore = false;
  };
  struct Case {
    const char* name;
    std::vector<UploadRecord> newestFirst;
    std::vector<Want> want;
  };
  // A row keeps the spelling of its newest record even when an older one stands: BLU failed, then
  // blu uploaded, gives one row named BLU, standing uploaded, with Failed beside it.
  const Case cases[] = {
      {"a later left-out keeps the upload standing",
       {rec("AITHER", "left-out", false, "the user left it out"), rec("AITHER", "uploaded")},
       {{"AITHER", "uploaded", "left-out"}}},
      {"a refusal before sending keeps an unanswered upload standing",
       {rec("LDU", "uploaded"), rec("AITHER", "failed", false, "login failed"), rec("AITHER", "failed", true)},
       {{"LDU", "uploaded", ""}, {"AITHER", "failed", "failed"}}},
      {"a later upload that reached the site speaks, the site holding the older",
       {rec("AITHER", "failed", true), rec("AITHER", "uploaded")},
       {{"AITHER", "failed", "", true}}},
      {"an older upload the site took is said only beside one it did not take",
       {rec("AITHER", "uploaded"), rec("AITHER", "uploaded-with-warnings")},
       {{"AITHER", "uploaded", ""}}},
      {"letter case and blanks make one tracker; a blank one is none",
       {rec("BLU", "Failed"), rec("blu", "uploaded"), rec(" ", "uploaded"), rec("LST", "pending")},
       {{"BLU", "uploaded", "Failed"}, {"LST", "pending", ""}}},
      {"a tracker that never reached its site has its latest record",
       {rec("HDB", "not-sent"), rec("HDB", "canceled")},
       {{"HDB", "not-sent", ""}}},
  };
  for (const Case& c : cases) {
    std::vector<TrackerUploadStanding> got = TrackerUploadStandings(c.newestFirst);
    // Must stop the test on a mismatch, because the loop below indexes c.want by the size of got.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].Tracker, c.want[i].tracker) << c.name;
      EXPECT_EQ(got[i].Standing.Status, c.want[i].standing) << c.name;
      EXPECT_EQ(got[i].Beside ? got[i].Beside->Status : "", c.want[i].beside) << c.name;
      EXPECT_EQ(got[i].TookBefore, c.want[i].tookBefore) << c.name;
    }
  }
}

// The release's state follows what its sites may hold, not whichever record came last.
TEST(ReleaseUploadStatus, FollowsTheStandings) {
  struct Case {
    const char* name;
    std::vector<UploadRecord> newestFirst;
    const char* status;
    std::vector<std::string> unanswered;
  };
  // A sent attempt that failed or stopped leaves its tracker unanswered, even when another site
  // took the release; a pending one is still waiting and is not listed.
  const Case cases[] = {
      {"one site took it, the other was cut after sending",
       {rec("AITHER", "stopped", true), rec("LDU", "uploaded")}, "uploaded", {"AITHER"}},
      {"a later success after a cut upload", {rec("LDU", "uploaded"), rec("AITHER", "stopped", true)}, "uploaded",
       {"AITHER"}},
      {"a site that took it, then an upload to it that got no answer",
       {rec("AITHER", "failed", true), rec("AITHER", "uploaded")}, "uploaded-with-warnings", {"AITHER"}},
      {"a site that took it, then an upload to it that runs", {rec("AITHER", "pending", true), rec("AITHER", "uploaded")},
       "pending", {}},
      {"a later left-out hides no upload", {rec("AITHER", "left-out"), rec("AITHER", "uploaded-with-warnings")},
       "uploaded-with-warnings", {}},
      {"nothing taken: the newest standing speaks", {rec("AITHER", "failed", false, "", 2), rec("LDU", "canceled", false, "", 1)},
       "failed", {}},
      {"an attempt that runs awaits its answer", {rec("AITHER", "pending", true)}, "pending", {}},
      {"no records", {}, "", {}},
  };
  for (const Case& c : cases) {
    std::vector<TrackerUploadStanding> s = TrackerUploadStandings(c.newestFirst);
    EXPECT_EQ(ReleaseUploadStatus(s), c.status) << c.name;
    EXPECT_EQ(UnansweredUploadTrackers(s), c.unanswered) << c.name;
  }
}

}  // namespace
}  // namespace pomex::api
