// The words the screen shows about a step, a row or a job, made here from typed facts: an
// error's kind, a setting's place, a step. Nothing else composes them, so one vocabulary holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "config/config.h"

namespace pomex::guiapp::internal {

// The kinds of failure the screen says in its own words, each with the step (or input) that mends it.
enum class ShownKind {
  kOther,
  // A file or folder of the release is not where it was (moved, renamed or deleted): Open mends it.
  kPathMissing,
  // The prepared metadata is gone (a restart, a settings save): Metadata mends it.
  kMetadataNotPrepared,
  // Every tracker chosen turns the release away: Metadata (its rules) mends it.
  kTurnedAway,
  // A site answered the upload with a refusal or a reply that cannot be read, by its HTTP status.
  kSiteAnswered,
};

// The kind of err, by its type or identity anywhere in its chain; never by its text.
ShownKind shownKindOf(const Error& err);
// The step whose run mends a failure of that kind, or "" when none does.
std::string_view shownMendOf(ShownKind kind);

// A failure as the user reads it: a known kind in its sentence with its mend, any other in its
// own words. The program's packages put their name in front of what they pass on ("gui: core:
// filesystem: …"); those names are never part of a shown sentence. Secrets are masked, local
// paths kept (the screen is the user's own), control characters written as escapes.
std::string shownWords(const Error& err);
// A failure's text that came without its error value (a failed step's message, a client's
// answer), by the same rule; a site's refusal kept as text reads as the refusal itself does.
std::string shownText(std::string_view text);
// A text the program wrote for the screen (a progress sentence, "skipped: …"): masked and made
// safe, its words as they are.
std::string screenText(std::string_view text);
// A call's failure of a kind with a mend, in its shown words (its cause kept, for errors::Is);
// any other failure as it is.
Error withShownMend(const Error& err);

// Open of a path at which there is nothing: the path said, so a typing mistake or a drive not
// mounted is seen at once.
std::string notFoundAtOpenWords(std::string_view path);

// A release whose walk stopped at one of its limits ("folders" or "files", count of them), in the
// folder it stopped in: said once on the release screen, as changes past it go unseen.
std::string sourceCutWords(std::string_view limit, size_t count, std::string_view folder);

// A disc file read from its copy: "VTS_01_0.IFO is damaged: the disc was read from its copy VTS_01_0.BUP".
std::string recoveredCopyWords(std::string_view damaged, std::string_view copy);

// An image upload that made no link (the call's answer: Links and Failures), as the Images step's
// failure: each host's answer, for the trackers it was for; "" when a link was made or none failed.
std::string imageUploadFailureWords(const json::Value& answer);

// An image host's failure in its words: by the status it answered with what it said after it, by
// its refusal in its own words, else by the cause at the end of the chain (the transport's). The
// image service's names for itself and its steps in front ("image hosting: upload batch: ") are no
// part of it. Words already said this way stay as they are.
std::string imageHostFailureWords(std::string_view message);

// A site's answer to an upload, as the row, the step and History say it: "the site answered 503",
// with the site's own words after it when they say more than the status. A refusal in a page that
// loaded names no status: "the site refused the upload: “<the site's words>”", or "the site did not
// take the upload" when the page said nothing.
std::string siteAnsweredWords(int status, std::string_view siteWords);

// What a step's note is made from: the counts of the release's results and the trackers.
struct StepNoteFacts {
  std::vector<std::string> chosen;  // the trackers chosen now
  std::vector<std::string> ranFor;  // the trackers the step's result was made for
  size_t captured = 0;              // frames captured
  size_t finalChoice = 0;           // screenshots in the final choice
  size_t menuImages = 0;
  size_t links = 0;
  // What the dry run showed per tracker that the final choice no longer holds ("AITHER 3").
  std::vector<std::string> dryRunShown;
};

// The note of a step whose result is to be made again, by what changed: "source", "playlist",
// "ids", "names", "settings", "trackers", "restart", "missing", or an earlier step's result.
std::string staleStepWords(std::string_view step, std::string_view changed, const StepNoteFacts& f);
// Why frames cannot be captured now: the capture works on the metadata preview, which does not stand.
std::string captureNeedsPreviewWords();
// The note of a step not run yet, with what is left of earlier runs; "" when there is nothing to say.
std::string idleStepWords(std::string_view step, const StepNoteFacts& f);
// The note of a step whose result stands, for the steps whose result is counted; "" for others.
std::string doneStepWords(std::string_view step, const StepNoteFacts& f);
// A dry run's note: the trackers that would be uploaded to, and those whose ban stops it.
std::string dryRunWords(const std::vector<std::string>& ready, const std::vector<std::string>& bans);
// A dry run that covered no tracker.
std::string dryRunCoveredNoneWords();
// The Metadata step's note while the rules of some trackers block the release.
std::string rulesBlockWords(const std::vector<std::string>& blocked, std::string_view note);

// The Upload step's note, by how its last uploads ended.
enum class UploadNoteKind { kRunning, kUnanswered, kFailed, kPartly, kWarned, kDone };
// trackers: those the note is about (running, unanswered, failed, uploaded); rest: those not
// uploaded to yet (kPartly); reason: a failure's stored text (kFailed), said in shown words.
// A site that took the release before, and got another upload of it since that had no answer.
std::string unansweredAfterUploadWords(std::string_view tracker);

std::string uploadStepWords(UploadNoteKind kind, const std::vector<std::string>& trackers,
                            const std::vector<std::string>& rest = {}, std::string_view reason = {});

// What description each tracker gets with an upload: its user's saved text, or one built.
std::string descriptionTextsWords(const std::vector<std::string>& edited, const std::vector<std::string>& built);

// Asked before an upload: the tracker's site may hold these files already from an upload of them
// under another path (took: the site took it; else it went out unanswered or has not ended).
std::string secondCopyWords(std::string_view tracker, std::string_view path, const Time& at, bool took);

// Where a tracker's pictures go with an upload: the host (and, for a scope of the tracker's own,
// that); host "" when it has none to send them to.
std::string trackerImageHostWords(std::string_view tracker, std::string_view host, std::string_view scope);

// What a tracker's row of an upload says, by how it ended. detail: the warning
// (kUploadedWithWarnings), why it was left out (kLeftOut, "" when the user gave no reason).
enum class UploadRowKind {
  kUploaded,
  // The site took it; no torrent client is set, so nothing seeds it.
  kUploadedUnseeded,
  kUploadedWithWarnings,
  // A debug run's tracker: nothing was sent to it, as asked.
  kNotSentDebug,
  // The tracker service ended without a word on the tracker: it sent nothing there.
  kNotSentLeftOut,
  // Chosen and left out of the upload, with why.
  kLeftOut,
  kCanceled,
};
std::string uploadRowWords(UploadRowKind kind, std::string_view detail = {});
// Why a tracker was left out when the user gave no reason, as it is stored with its record.
std::string userLeftOutWords();
// Why handing a tracker's torrent to the clients again changes nothing while a client holds it
// under another tracker, and what does.
std::string handOverMendWords(std::string_view tracker);
// A hand-over again that a client did not take, in the clients' words.
std::string clientNotTakenWords(std::string_view clientsWords);
// Why a stored upload's torrent is not handed to the clients again. detail: the torrent file's
// path (kTorrentFileGone), the trackers of the upload running (kUploadRunning).
enum class StoredHandOverRefusal {
  // The record no longer stands for its tracker's site (a later upload does), or the site did not
  // take the upload, or no client's answer was kept with it.
  kNotStanding,
  // Its clients seed the torrent, or check it: there is nothing to mend.
  kNothingToMend,
  // No torrent file was kept with it (an older record, a torrent known by its address only).
  kNoTorrentFile,
  kTorrentFileGone,
  // The site's address kept with it, sealed, does not open here (the login material beside the
  // database was replaced or lost).
  kAddressSealed,
  kUploadRunning,
  // The same record is being handed over now.
  kUnderWay,
};
std::string storedHandOverRefusalWords(StoredHandOverRefusal why, std::string_view detail = {});
// A client's answer that says no more than its state ("qb answered error").
std::string clientStateWords(std::string_view client, std::string_view state);
// Why a stored upload failed, as History says it beside the record: the words the live row and
// the Upload step use for the same failure.
std::string storedReasonWords(std::string_view reason);
// A stored upload whose clients have not been read since the program started: what it shows of
// them is what they said before.
std::string clientsNotReadWords(const std::vector<std::string>& clients);

// A step as the screen names it ("dryrun" → "Dry run"); the Trackers input is "trackers". "" for none.
std::string stepLabelOf(std::string_view step);
// The words of a refusal line, with the step that mends it unless that is the step saying it.
std::string refusalWords(std::string_view tracker, std::string_view why, std::string_view mend, std::string_view step);
// What a save, an import or a -config file did with a password written into an address (which is
// not sealed), one sentence per address.
std::string addressLoginMovedWords(const config::AddressLoginMove& moved);
std::vector<std::string> addressLoginMovedWords(const std::vector<config::AddressLoginMove>& moves);

// Why a step's result cannot be used for a tracker, as its outcome says it (the step's verdict
// puts these after "Refused: "). Each names the tracker by its id.
// A chosen name no tracker of the catalog has: the Trackers input mends it.
std::string unknownTrackerWords(std::string_view tracker);
// The metadata preview's tracker rules block the release there.
std::string rulesBlockTrackerWords(std::string_view tracker);
// The description builder made no group for the tracker.
std::string noDescriptionWords(std::string_view tracker);
// Some of the chosen screenshots have their links, the others (named) not yet.
std::string partlyLinkedWords(std::string_view tracker, int64_t linked, int64_t chosen,
                              const std::vector<std::string>& unlinked);
// The image host refused the images of the tracker's description, and said nothing of why.
std::string descriptionImagesRefusedWords(std::string_view tracker);
// The description built for the tracker has no text.
std::string emptyDescriptionWords(std::string_view tracker);
// The dry run's answer has no entry for the tracker.
std::string dryRunMissingWords(std::string_view tracker);
// The tracker bans the release group, and gave no reason of its own.
std::string groupBannedWords(std::string_view tracker);
// The dry run's entry for the tracker is not ready, by its status word, and said nothing else.
std::string notReadyWords(std::string_view tracker, std::string_view status);
// The dupe search on the tracker failed.
std::string searchFailedWords(std::string_view tracker);
// The dupe search did not run on the tracker; reason: why it was skipped, "" when none was given.
std::string notSearchedWords(std::string_view tracker, std::string_view reason);
// The count of screenshots a tracker's dry-run description carried ("3 for AITHER").
std::string imagesForTrackerWords(int64_t images, std::string_view tracker);
// A step's refusal lines, made by refusalWords, as the one line its verdict shows.
std::string refusedLineWords(const std::vector<std::string>& refusals);
// A playlist choice whose save was refused, with why each playlist refused cannot be used: nothing
// was stored. The reasons are quoted, so the screen reads them as one sentence, not as a chain.
std::string playlistChoiceNotStoredWords(const std::vector<std::string>& why);

}  // namespace pomex::guiapp::internal
