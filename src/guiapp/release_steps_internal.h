// A release's steps as the program holds them. Every result a step leaves is kept with the key of
// the inputs it was made from (the source's files, the playlist choice, the ids, the settings the
// step reads and the results of the steps it is built on); a step is done only while that key is
// the key of the inputs now, so changing one input moves exactly the steps built on it. One call
// answers every step for the ids and trackers chosen now, and one event tells every open page
// when anything the call reads changed.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "api/request.h"
#include "core/same_content.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "db/repository.h"
#include "guiapp/app_internal.h"
#include "guiapp/bind_internal.h"
#include "guiapp/source_facts.h"
#include "guiapp/source_facts_follower.h"
#include "guiapp/step_outcomes.h"
#include "trackers/image_host_resolution.h"

namespace pomex::config {
struct Config;
}

namespace pomex::guiapp::internal {

inline constexpr std::string_view kReleaseStepsEvent = "release:steps";

// The steps in their order; "playlists" is shown for Blu-ray folders, "menus" for DVDs.
inline constexpr std::string_view kStepPlaylists = "playlists";
inline constexpr std::string_view kStepMetadata = "metadata";
inline constexpr std::string_view kStepScreenshots = "screenshots";
inline constexpr std::string_view kStepMenus = "menus";
inline constexpr std::string_view kStepImages = "images";
inline constexpr std::string_view kStepDescription = "description";
inline constexpr std::string_view kStepDupes = "dupes";
inline constexpr std::string_view kStepDryRun = "dryrun";
inline constexpr std::string_view kStepUpload = "upload";

// A key as its named parts: "src" the source's files, "pl" the playlist choice, "ids", "set" the
// settings read, and the results built on by the step that made them.
using KeyParts = std::map<std::string, std::string>;
std::string keyText(const KeyParts& parts);
KeyParts keyPartsOf(std::string_view text);

// The last stored upload of one tracker.
struct StoredUploadFact {
  std::string tracker;
  std::string status;
  bool requestSent = false;
  std::string reason;
  // The site took an older upload of the release (the standing one got no answer since).
  bool tookBefore = false;
};

// Everything a release's step states are worked out from, read once.
struct ReleaseStepFacts {
  std::string path;
  std::string disc;
  // Chosen now, upper-case, sorted, each once.
  std::vector<std::string> trackers;
  std::string sourceKey;
  // Said when the source's walk stopped at a limit; "" otherwise.
  std::string sourceCut;
  // The stored playlist choice as a key; "" when none is stored; and its words ("3 chosen").
  std::string playlistKey;
  std::string playlistNote;
  std::string idsKey;
  // The release-name overrides of the request as a key; "" when none is set.
  std::string namesKey;
  // The request's ids and release-name overrides as a stored row keeps them.
  std::string requestInputs;
  // The settings as keys read them (secrets as digests); null when no settings are known.
  std::shared_ptr<const json::Value> settings;
  // The stored frames of the video and the final choice (its image paths in order), the menu images.
  size_t captured = 0;
  std::vector<std::string> finalChoice;
  std::vector<std::string> menuImages;
  // The same, each by its picture (its bytes' digest; the path when unreadable): what the steps
  // made from them read, so a frame or menu captured again with the same bytes changes nothing.
  std::vector<std::string> finalPictures;
  std::vector<std::string> menuPictures;
  // The links of the final choice's pictures: "picture digest host scope url", sorted.
  std::vector<std::string> links;
  // The images of the final choice the upload would send none of (their links held where the
  // trackers take them), the pictures it would send the image hosts now, and the settings' floor
  // of uploaded screenshots.
  size_t linkedShots = 0;
  size_t sendsNow = 0;
  std::vector<std::string> unlinked;  // the chosen pictures the upload would send, in order
  int64_t minUploads = 0;
  // Per chosen tracker the catalog knows: the host and scope its pictures go to, the hosts it refuses.
  std::vector<trackers::trackerImageHost> imageHosts;
  // The stored description edits as a key.
  std::string editsKey;
  // This run of the program holds a preview of the release, made with these ids.
  bool previewHeld = false;
  std::string heldIdsKey;
  // Chosen trackers whose stored rule failures block the release.
  std::vector<std::string> blocked;
  std::map<std::string, db::StepResultRow> rows;
  // Steps a call or job runs now, and the last failure of each while it stands (key, words).
  std::set<std::string> running;
  std::map<std::string, std::pair<std::string, std::string>> failures;
  std::vector<std::string> uploadRunning;
  // Uploads of other releases running now: their paths and trackers (upper-case, sorted).
  std::map<std::string, std::vector<std::string>> uploadsElsewhere;
  std::vector<StoredUploadFact> uploads;
  // Chosen trackers whose site may hold these files from an upload of another stored release.
  std::vector<core::ContentUpload> sameContent;
  // Chosen trackers whose own saved description goes with an upload: an edit saved for trackers
  // that are all chosen, this one among them (the upload lays it over the group of exactly those).
  std::vector<std::string> editedFor;
};

struct ReleaseStepState {
  std::string Step;
  std::string State;
  std::string Note;
  std::string Changed;
  std::vector<std::string> Covers;
  std::string MadeAt;
  // "Outcomes": what the result is worth to each tracker chosen now (and, with Tracker "", to the
  // release): {Tracker, Usable, Why, Mend, Banned}. Mend names the step whose run mends a
  // refusal, "trackers" for the Trackers input, or "" when nothing in the program does. A step
  // reads done only when every outcome is usable, "blocked" when some are refused, "failed" when
  // none is usable. Empty for a step that keeps no outcome.
  std::vector<TrackerOutcome> Outcomes;
  json::Value ToJSON() const;
};

// What the release's results were made with, kept with the release so that a page opened after a
// restart can fill its boxes with them. In GetReleaseSteps' answer:
//   "UsedIDs": the ids (ExternalIDOverrides: TMDBID, IMDBID, TVDBID, TVmazeID, MALID) of the last
//     metadata preview, or of the last step run with ids when none was previewed; null when no
//     step kept any;
//   "UsedNameOverrides": the release-name overrides (ReleaseNameOverrides) taken the same way;
//   "UsedTrackers": the trackers that preview or step ran for.
// A step reads "to run again" for the ids or the overrides only while those of the call differ
// from those its result was made with.
struct UsedInputs {
  json::Value IDs;
  json::Value NameOverrides;
  std::vector<std::string> Trackers;
};

struct ReleaseStepsAnswer {
  std::string SourcePath;
  std::string Disc;
  int64_t Revision = 0;
  std::vector<ReleaseStepState> Steps;
  std::vector<std::string> Blocked;
  // The duplicate check the step stands on, as stored beside it; null when none stands.
  json::Value Dupes;
  std::vector<std::string> UploadRunning;
  // "UploadsElsewhere": uploads of other releases running now, each {"SourcePath", "Trackers"}:
  // a page open on this release still says they run.
  std::map<std::string, std::vector<std::string>> UploadsElsewhere;
  // "SourceCut": the release's folders go past what the program walks, in words; "" when not.
  std::string SourceCut;
  // "UnknownTrackers": the trackers chosen that no tracker of the catalog is, as typed, upper-case.
  std::vector<std::string> UnknownTrackers;
  UsedInputs Used;
  // "Sends": what an upload started now puts in each description: the screenshots of the final
  // choice ("Screenshots") and how many of them have a link already ("Linked"; the upload sends
  // the others to the image host), and the menu images it puts beside them ("Menus").
  int64_t SendsScreenshots = 0;
  int64_t SendsLinked = 0;
  int64_t SendsMenus = 0;
  // The pictures the upload sends the image hosts now (one per host it sends a picture to).
  int64_t SendsMade = 0;
  // "ImageHosts": per chosen tracker, where its pictures go and what it refuses, as the upload
  // decides it: {Tracker, Host ("" for none), Scope, Refused (hosts), Words}.
  std::vector<trackers::trackerImageHost> ImageHosts;
  // "SameContentUploads": chosen trackers whose site may hold these files already, from an upload
  // of them under another path: {Tracker, SourcePath, UploadedAt, Took (the site took it), Words}.
  std::vector<core::ContentUpload> SameContent;
  // "DescriptionTexts": for each chosen tracker whether the user's saved text goes with an
  // upload ("Edited") or one it builds; "DescriptionWords": that, said for the confirmation.
  std::vector<std::string> Trackers;
  std::vector<std::string> EditedFor;
  json::Value ToJSON() const;
};

// What the stored rows say the results were made with.
UsedInputs usedInputsOf(const ReleaseStepFacts& facts);
// A row's record of the request inputs a step ran with.
std::string requestInputsText(const api::ExternalIDOverrides& ids, const api::ReleaseNameOverrides& names);

// The BDMV folder a playlist call names: the path itself when it is one, else the BDMV folder in it.
std::string playlistBDMVOf(const std::string& path);
// Why a playlist choice on the folder at path cannot be used, one reason per playlist refused, by
// the rule the Playlists step is judged by; none when it can.
std::vector<std::string> playlistChoiceRefusals(const std::string& path, const std::vector<std::string>& chosen,
                                                bool useAll);
// The kind of a save refused by that rule: nothing was stored, so the step stands as it did.
inline const Error& errPlaylistChoiceRefused() {
  static const Error err = errors::New("playlist choice refused");
  return err;
}

// The steps shown for a disc kind, in order.
std::vector<std::string> stepsShownFor(std::string_view disc);
// The key of the inputs a step would be made from now.
KeyParts expectedStepKey(std::string_view step, const ReleaseStepFacts& facts);
// What a step's stored row keeps as its result's own key (what later steps are built on).
std::string stepResultKey(std::string_view step, const ReleaseStepFacts& facts);
// A stored result's own key: what it was made from and for which trackers, never when.
std::string resultKeyOf(const db::StepResultRow& row);
// The steps whose keys a change of the settings moves, in screen order (every tracker's section
// read: a save knows no release).
std::vector<std::string> stepsMovedBySettings(const config::Config& before, const config::Config& after);
// What a failure is kept under: the key of its inputs and the trackers it ran for.
std::string failureKey(std::string_view step, const ReleaseStepFacts& facts);
// Every step's state from the facts.
ReleaseStepsAnswer computeReleaseSteps(const ReleaseStepFacts& facts);

// The ids as a key: the same ids, the same key; none is "".
std::string idsKeyOf(const api::ExternalIDOverrides& ids);
// The release-name overrides as a key: unset fields count for nothing; none is "".
std::string namesKeyOf(const api::ReleaseNameOverrides& names);
// The trackers upper-case, trimmed, sorted, each once.
std::vector<std::string> trackerSetOf(const std::vector<std::string>& trackers);

// The release steps controller: answers GetReleaseSteps, keeps what each step ended with, and
// sends the event. It sees every bound call (which step it runs, on which release) and every job
// event of the program.
class ReleaseStepsController : public AppController, public CallObserver {
 public:
  explicit ReleaseStepsController(AppRuntime& rt);

  Result<ReleaseStepsAnswer> GetReleaseSteps(const std::string& path, const api::ExternalIDOverrides& overrides,
                                             const api::ReleaseNameOverrides& nameOverrides,
                                             const std::vector<std::string>& trackers);
  void bindMethods(MethodTable& t) override;

  // A bound call begins: what it will record, or nothing for a call of no step.
  std::shared_ptr<void> callStarting(const std::string& method, const json::Value& args) override;
  void callEnded(const std::shared_ptr<void>& mark, const Status& st, const json::Value& result) override;
  // Every event the program sends passes here (job snapshots, settings applied).
  void eventSent(std::string_view name, const json::Value& payload);
  // Tells every page that every release may read otherwise (a start).
  void announceAll();

  // The facts of a release now, for the ids and trackers given.
  Result<ReleaseStepFacts> gatherFacts(const Context& ctx, const std::string& path,
                                       const api::ExternalIDOverrides& overrides,
                                       const std::vector<std::string>& trackers,
                                       const api::ReleaseNameOverrides& names = {});
  // The sources' keys kept between calls.
  SourceFacts& sourceFacts() { return sources_; }

 private:
  struct CallMark;
  void announce(const std::string& path);
  void recordResult(const Context& ctx, const std::string& step, const ReleaseStepFacts& before,
                    const std::vector<std::string>& trackers, const std::string& note, const std::string& detail);

  SourceFacts sources_;

  std::atomic<int64_t> revision_{0};
  std::mutex mu_;
  // Calls and jobs running now by release and step (a count: two tabs may run one step).
  std::map<std::string, std::map<std::string, int>> running_;
  std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>> failures_;
  struct jobSeen {
    std::string path;
    std::string kind;
    std::string status;
    std::vector<std::string> trackers;
  };
  std::map<std::string, jobSeen> jobs_;
  // What a job's start found, kept until the job ends: its facts and trackers.
  struct jobStart {
    std::string step;
    ReleaseStepFacts facts;
    std::vector<std::string> trackers;
    api::ExternalIDOverrides ids;
    api::ReleaseNameOverrides names;
  };
  // An upload ended: the links it made for the final choice and the descriptions the sites took
  // are the Images and Description steps' results.
  void recordUploadMade(const Context& ctx, const jobStart& start, const json::Value& payload);
  // The descriptions the sites took (by upper-case tracker: text, edited), kept on the
  // Description result that stands for them.
  void keepSentOnStanding(const Context& ctx, const ReleaseStepFacts& facts,
                          const std::map<std::string, std::pair<std::string, bool>>& sent);
  std::map<std::string, jobStart> jobStarts_;
  // Last: it tells of changes through announce until it is gone.
  SourceFollower follower_{sources_, [this](const std::string& path) { announce(path); }};
};

}  // namespace pomex::guiapp::internal
