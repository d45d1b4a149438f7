/*
 * These tests pin, word for word, what the screen says about failures, steps, uploads and image
 * hosts. Most are tables: an error, a stored text or a JSON answer goes into a function of
 * shown_text.h, and the sentence that comes out is compared whole. The same failure is often sent
 * in twice, once as a typed error and once as its bare text, since the screen meets both forms and
 * must read the same. The last test works differently: everyShownSentence gathers pairs of a label
 * and a sentence, with addStepNotes filling in the step notes, and each sentence is searched for
 * internal names. The first word of a label is read back there as a step's id, so a new label must
 * begin with the right word.
 */
#include "guiapp/shown_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "base/missing_path.h"
#include "base/regex.h"
#include "base/strings.h"
#include "config/setting_labels.h"
#include "core/not_prepared.h"
#include "guiapp/step_outcomes.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/impl/commonhttp/replies.h"
#include "trackers/screenshot_minimum.h"
#include "trackers/turned_away.h"

namespace pomex::guiapp::internal {
namespace {

namespace kit = trackers::impl::commonhttp;

// How the shell passes a core failure on: each package puts its name in front.
Error throughTheLayers(const Error& err) { return Errorf("gui: %w", Errorf("core: %w", err)); }

// The status goes in twice: into the message through UploadHTTPError and into the typed failure
// through Classify. Tests can therefore check the answer as read from the type and as read from
// the text alone.
Error siteRefusal(int status, std::string_view detail) {
  return kit::Classify(kit::UploadErrorKind::kRejected, "AITHER", kit::UploadHTTPError("AITHER", status, detail),
                       status);
}

// The errors sit behind two layers, one layer or none, so the kind has to be found by walking the
// chain and not by looking at the outermost error.
TEST(ShownTextTest, AFailureOfAKnownKindIsSaidWithItsMendWhateverItsWords) {
  // One sentence is expected for three different operations (a dry run, an upload review, an
  // upload), so the operation's name must not reach the screen; only the path does.
  const std::string lost =
      "The metadata of /m/Film is not prepared any more (the program was restarted or its settings saved since): "
      "preview the metadata again";
  struct Case {
    std::string name;
    Error err;
    ShownKind kind;
    std::string want;
  };
  // The turned-away and missing-path rows carry their own detail into the sentence (the rules, the
  // path), while the site rows take theirs from the status and the reply's message. The JSON
  // around that message must not show.
  const Case cases[] = {
      {"a dry run after a restart", throughTheLayers(core::MetadataNotPrepared("tracker dry-run", "/m/Film")),
       ShownKind::kMetadataNotPrepared, lost},
      {"an upload review after a restart", core::MetadataNotPrepared("upload review", "/m/Film"),
       ShownKind::kMetadataNotPrepared, lost},
      {"an upload after a restart", Errorf("gui: %w", core::MetadataNotPrepared("upload-only", "/m/Film")),
       ShownKind::kMetadataNotPrepared, lost},
      {"every tracker turned away",
       throughTheLayers(errors::Make<trackers::TurnedAwayError>(
           "AITHER: require_unique_id: missing the analyser's unique id; language_rule: missing language data")),
       ShownKind::kTurnedAway,
       "Every tracker chosen turns this release away (AITHER: require_unique_id: missing the analyser's unique id; "
       "language_rule: missing language data): mend it on the Metadata step and preview the metadata again"},
      {"the release's folder renamed while open",
       throughTheLayers(Errorf("read release: %w", files::MissingPath("filesystem", "/m/Film"))),
       ShownKind::kPathMissing,
       "/m/Film is not there any more (moved, renamed or deleted since the release was opened): open the release "
       "again from where it is now"},
      {"a site's refusal with its words", throughTheLayers(siteRefusal(422, R"({"message":"Duplicate torrent."})")),
       ShownKind::kSiteAnswered, "AITHER: the site answered 422: “Duplicate torrent.”"},
      {"a site's refusal without words", throughTheLayers(siteRefusal(503, "")), ShownKind::kSiteAnswered,
       "AITHER: the site answered 503"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shownKindOf(c.err), c.kind) << c.name;
    EXPECT_EQ(shownWords(c.err), c.want) << c.name;
    // Found by what the error is: its text reworded, the kind and its words stay.
    Error shown = withShownMend(c.err);
    EXPECT_TRUE(errors::Is(shown, c.err)) << c.name << ": the cause stays behind the words";
    // Where the kind has a mend, the message becomes the shown sentence. Where shownMendOf gives
    // nothing, the original message must come back unchanged, package names included, because
    // withShownMend rewords only what a step can mend.
    EXPECT_EQ(shown.Message(), shownMendOf(c.kind).empty() ? c.err.Message() : c.want) << c.name;
  }
  // A kind keeps the message its package gives it, byte for byte, and the sentinel behind it.
  Error missing = files::MissingPath("filesystem", "/m/Film");
  // The raw message is pinned apart from the shown one: the rewording belongs to the screen, and
  // the package's own text must not change with it.
  EXPECT_EQ(missing.Message(), "filesystem: path \"/m/Film\": not found");
  // Callers that test for ErrNotFound must still find it through the typed error, so the type may
  // not replace the sentinel.
  EXPECT_TRUE(errors::Is(missing, ErrNotFound));
  EXPECT_EQ(core::MetadataNotPrepared("upload-only", "/m/Film").Message(),
            "core: upload-only requires prepared metadata for /m/Film");
  // The same words in an error of no kind are only words: no mend is read into them.
  Error typedOut = errors::New("core: tracker dry-run requires prepared metadata for /m/Film");
  // This text has the same form as the one MetadataNotPrepared writes, yet the error has no type.
  // If the kind were read from words, a reply that happened to quote them would send the user to
  // the wrong step.
  EXPECT_EQ(shownKindOf(typedOut), ShownKind::kOther);
  // With no mend to add, the very same error is expected back, not a copy wrapped in new words.
  EXPECT_EQ(withShownMend(typedOut), typedOut);
  // An empty Error means that nothing failed. It has to stay empty here, or a call that succeeded
  // would turn into a failure on its way to the screen.
  EXPECT_FALSE(withShownMend(Error()));
  EXPECT_EQ(shownWords(Error()), "");
}

// With no known kind, the text itself is shown after the leading package names are taken off. What
// follows may look like another such name, as a tracker's id or a client's name before a colon
// does, and has to stay.
TEST(ShownTextTest, AFailureOfNoKnownKindSaysItsOwnWordsWithoutThePackagesThatPassedItOn) {
  struct Case {
    std::string name;
    Error err;
    std::string want;
  };
  // The control-byte row gives the length 33 because the string holds a NUL: built from the
  // literal alone it would end there, and the bytes after it would never be tested. The 33 are 27
  // characters up to and including the space, three control bytes and the three of "[2J".
  const Case cases[] = {
      {"a package's own text",
       throughTheLayers(errors::New("screenshots: BDMV clip 1 (00001.m2ts) is an empty file: no "
                                    "frame can be read from it")),
       "BDMV clip 1 (00001.m2ts) is an empty file: no frame can be read from it"},
      {"a site's id kept", throughTheLayers(errors::New("trackers: AITHER: the site could not be reached")),
       "AITHER: the site could not be reached"},
      {"a phrase of the chain kept", throughTheLayers(Errorf("context canceled: %w", ErrCanceled)),
       "context canceled: context canceled"},
      {"words after the name kept", Errorf("gui: %w", Errorf("clients: qb qbit path mapping: %w", ErrInvalidInput)),
       "qb qbit path mapping: invalid input"},
      {"NUL and control bytes escaped",
       errors::New(std::string("AITHER refused the upload: \x00\x01\x1b[2J", 33) + "x"),
       "AITHER refused the upload: \\x00\\x01\\x1b[2Jx"},
      {"a passkey masked", errors::New("fetch failed: https://t.example/dl?passkey=abcdef0123"),
       "fetch failed: https://t.example/dl?passkey=[REDACTED]"},
  };
  for (const Case& c : cases) EXPECT_EQ(shownWords(c.err), c.want) << c.name;
  // Only the package's name in front of its own text goes, not the words after it.
  EXPECT_EQ(shownWords(Errorf("gui: %w", errors::New("core: torrent: hash: disk full"))), "torrent: hash: disk full");
}

// shownText gets only a string, with no chain to walk, so here the package names have to be
// recognised in the text itself.
TEST(ShownTextTest, AFailuresTextLosesThePackagesInFrontOfWhatItTellsTheUser) {
  struct Case {
    std::string name, in, want;
  };
  // Two rows mark the limits of the rule. Tabs and line breaks stay as they are although other
  // control bytes are escaped, and a text made of nothing but package names is left whole, since
  // stripping it would leave the user an empty message.
  const Case cases[] = {
      {"a site's id after them", "gui: core: trackers: AITHER failed: connection refused",
       "AITHER failed: connection refused"},
      {"a sentence after them", "clients: Torrent held by qbittorrent", "Torrent held by qbittorrent"},
      {"the program's own words after one", "clients: qbit qbit login: bad credentials",
       "qbit qbit login: bad credentials"},
      {"lines and tabs", "a\tb\nc", "a\tb\nc"},
      {"a user's path", "no files at /home/u/Films/Rel", "no files at /home/u/Films/Rel"},
      {"names alone", "gui: core: ", "gui: core: "},
  };
  for (const Case& c : cases) EXPECT_EQ(shownText(c.in), c.want) << c.name;
  // The program's own sentence for the screen keeps its words; a secret in it is masked all the same.
  EXPECT_EQ(screenText("skipped: language_rule: missing language data"),
            "skipped: language_rule: missing language data");
  // Only the value after "passkey=" is masked. The rest of the address stays, so the user can
  // still tell which request failed.
  EXPECT_EQ(screenText("fetch https://t.example/dl?passkey=abcdef0123"),
            "fetch https://t.example/dl?passkey=[REDACTED]");
}

TEST(ShownTextTest, ASitesAnswerReadsTheSameOnTheRowTheStepAndFromItsRecord) {
  // The one answer as a typed failure (a row), as the record keeps its text (a progress message,
  // a stored reason) and on the Upload step's note.
  struct Case {
    std::string name;
    int status;
    std::string detail, answer;
  };
  // The three rows cover a plain-text detail, quoted as it stands, a JSON detail, of which only
  // the message value is quoted, and no detail, where the sentence ends at the status with no
  // empty quotes.
  const Case cases[] = {
      {"a page of the site's own", 500, "Server Error 500 | Server Error",
       "the site answered 500: “Server Error 500 | Server Error”"},
      {"a JSON refusal", 422, R"({"message":"Duplicate torrent."})", "the site answered 422: “Duplicate torrent.”"},
      {"no words", 503, "", "the site answered 503"},
  };
  for (const Case& c : cases) {
    Error typed = siteRefusal(c.status, c.detail);
    // This is the form that outlives the error value: once a failure is stored, only its message
    // is left to read the status and the site's words from.
    const std::string recorded = typed.Message();
    // The checks on the text below mean something only if the message carries this marker. If its
    // wording changes, the test stops here and shows the message instead of failing later with a
    // puzzling sentence.
    ASSERT_TRUE(strings::Contains(recorded, "upload failed status=")) << c.name << ": " << recorded;
    EXPECT_EQ(shownWords(throughTheLayers(typed)), "AITHER: " + c.answer) << c.name;
    EXPECT_EQ(shownText("gui: core: " + recorded), "AITHER: " + c.answer) << c.name;
    // A stored reason has no package name in front, so the ten characters of "trackers: " are cut
    // off. The cut goes by length, which relies on the message beginning with exactly that name.
    const std::string stored = recorded.substr(std::string_view("trackers: ").size());
    // With one tracker the note already names it, so the answer follows without repeating "AITHER:
    // " after "failed: ".
    EXPECT_EQ(uploadStepWords(UploadNoteKind::kFailed, {"AITHER"}, {}, stored),
              "The upload to AITHER failed: " + c.answer)
        << c.name;
    // Another tracker's answer keeps the name of the site that gave it.
    EXPECT_EQ(uploadStepWords(UploadNoteKind::kFailed, {"AITHER", "LDU"}, {}, stored),
              "The upload to AITHER, LDU failed: AITHER: " + c.answer)
        << c.name;
  }
  // A failure that is no site's answer is said in its own words.
  EXPECT_EQ(uploadStepWords(UploadNoteKind::kFailed, {"AITHER"}, {}, "trackers: AITHER: connection refused"),
            "The upload to AITHER failed: AITHER: connection refused");
  // With no reason stored the sentence closes after "failed", without a colon that leads to
  // nothing.
  EXPECT_EQ(uploadStepWords(UploadNoteKind::kFailed, {"AITHER"}), "The upload to AITHER failed");
}

// A refusal read from a page (a page that loaded and says why, or one the site sent back in place
// of the torrent's) carries the page's own words to the row, the step and History, word for word:
// a status is named only where it says something, never the 200 of the page that refused.
TEST(ShownTextTest, ARefusalReadFromAPageSaysThePagesOwnWords) {
  // The alert holds brackets and a number of its own, which must not be taken for the end of the
  // site's words or for a status.
  const std::string alert = "The torrent contained one or more invalid files (duplicate of torrent 4711)";
  // The title and the body text are expected joined as "Upload: Torrent already uploaded: see the
  // log", so the page's words hold colons that must not be cut at, and its tags must be gone.
  const std::string page =
      "<html><head><title>Upload</title></head><body><div class=\"error\">Torrent already "
      "uploaded: see the log</div></body></html>";
  // The refusal as the page-reading adapters write it: PTP with the alert and the kept copy of the
  // page, the others through the kit, with the address the site ended at or without.
  auto ptp = [](int status, std::string_view tail) {
    // The tail is all that follows "error=": the page's words and, when a copy of the page was
    // kept, " failure=" with its path. The path must be cut from the sentence, even though it
    // comes in the same field as the words.
    return Sprintf("trackers: PTP upload failed status=%d url=http://127.0.0.1:9/upload.php error=%s", int64_t(status),
                   std::string(tail));
  };
  struct Case {
    std::string name, tracker;
    int status;
    Error refusal;
    std::string answer;  // as said after the tracker's name
  };
  // Status and words together choose the sentence. A 200 with words is a refusal that names no
  // status, a 200 without words reads "the site did not take the upload", and a 500 whose only
  // text is "upload failed" counts as having no words and is told by its number. The 422 row
  // checks that a colon inside the site's message does not shorten it.
  const Case cases[] = {
      {"an alert with the page kept", "PTP", 200,
       errors::New(ptp(200, alert + " failure=/home/u/.config/pomex/tmp/Film/[PTP]upload_failure.html")),
       "the site refused the upload: “" + alert + "”"},
      {"an alert, no page kept", "PTP", 200, errors::New(ptp(200, "Dupe of 1")),
       "the site refused the upload: “Dupe of 1”"},
      {"a page with no words of its own", "PTP", 500, errors::New(ptp(500, "upload failed failure=/tmp/x.html")),
       "the site answered 500"},
      {"a page in place of the torrent's", "BJS", 200, kit::UploadHTTPError("BJS", 200, page),
       "the site refused the upload: “Upload: Torrent already uploaded: see the log”"},
      {"a page after a redirect", "HDB", 200,
       kit::UploadHTTPErrorWithURL("HDB", 200, "http://127.0.0.1:9/upload.php?x=1", page),
       "the site refused the upload: “Upload: Torrent already uploaded: see the log”"},
      {"a page with its copy kept", "AR", 200,
       Errorf("%w failure=%s", kit::UploadHTTPErrorWithURL("AR", 200, "http://127.0.0.1:9/upload.php", page),
              "/home/u/.config/pomex/tmp/Film/[AR]upload_failure.html"),
       "the site refused the upload: “Upload: Torrent already uploaded: see the log”"},
      {"an empty page", "TL", 200, kit::UploadHTTPError("TL", 200, ""), "the site did not take the upload"},
      {"a refusal whose words hold a colon", "AITHER", 422,
       kit::UploadHTTPError("AITHER", 422, R"({"message":"The name field is invalid: the year is given twice."})"),
       "the site answered 422: “The name field is invalid: the year is given twice.”"},
  };
  for (const Case& c : cases) {
    const std::string want = c.tracker + ": " + c.answer;
    Error typed = kit::Classify(kit::UploadErrorKind::kRejected, c.tracker, c.refusal, c.status);
    // The typed path: the site's words are recovered although the error was classified and then
    // wrapped twice more.
    EXPECT_EQ(shownWords(throughTheLayers(typed)), want) << c.name;
    // The row's words, from the progress message; History's, from the record's reason.
    EXPECT_EQ(shownText("gui: core: " + typed.Message()), want) << c.name;
    const std::string stored = typed.Message().substr(std::string_view("trackers: ").size());
    // The same text without any package name in front must read the same, so recognising a refusal
    // may not depend on a prefix that has just been removed.
    EXPECT_EQ(shownText(stored), want) << c.name;
    EXPECT_EQ(uploadStepWords(UploadNoteKind::kFailed, {c.tracker}, {}, stored),
              "The upload to " + c.tracker + " failed: " + c.answer)
        << c.name;
  }
}

TEST(ShownTextTest, AnImageUploadThatMadeNoLinkIsTheStepsFailureInTheHostsWords) {
  struct Case {
    std::string name, answer, want;
  };
  // A host's trackers stand in brackets after its name, and a host with no trackers and no message
  // is just its name, as "pixhost" in the second row. Two files that failed with the same 503 are
  // told once. Links may be an empty list, null or absent, all meaning no link, but a single link
  // silences the failures beside it, because the step then has something to go on with.
  const Case cases[] = {
      {"one host for a tracker",
       R"({"Links":[],"Failures":[{"Host":"imgbb","UsageScope":"global","Trackers":["AITHER"],
           "Message":"gui: core: imgbb: AITHER upload refused"}]})",
       "No screenshot was uploaded: imgbb (for AITHER): AITHER upload refused. Try again, or choose another host"},
      {"two hosts, one for no tracker",
       R"({"Links":null,"Failures":[{"Host":"imgbb","UsageScope":"tracker:LDU","Trackers":["LDU"],"Message":"timed out"},
           {"Host":"pixhost","UsageScope":"global","Trackers":null,"Message":""}]})",
       "No screenshot was uploaded: imgbb (for LDU): timed out; pixhost. Try again, or choose another host"},
      {"each file answered a status",
       R"({"Links":[],"Failures":[{"Host":"pixhost","UsageScope":"global","Trackers":["AITHER"],
           "Message":"image hosting: 2 of 2 uploads failed: image upload a.png: pixhost upload failed with status 503; image upload b.png: pixhost upload failed with status 503"}]})",
       "No screenshot was uploaded: pixhost (for AITHER): the site answered 503. Try again, or choose another host"},
      {"a batch the host never answered",
       R"({"Links":[],"Failures":[{"Host":"imgbox","Trackers":["LDU"],
           "Message":"image hosting: upload batch: imgbox token request: dial tcp 127.0.0.1:9: connection refused"}]})",
       "No screenshot was uploaded: imgbox (for LDU): connection refused. Try again, or choose another host"},
      {"a key missing", R"({"Failures":[{"Host":"imgbb","Message":"image hosting: imgbb api key missing"}]})",
       "No screenshot was uploaded: imgbb: imgbb api key missing. Try again, or choose another host"},
      {"a link made", R"({"Links":[{"Host":"imgbb"}],"Failures":[{"Host":"pixhost","Message":"x"}]})", ""},
      {"nothing failed", R"({"Links":[],"Failures":[]})", ""},
      {"no answer", "null", ""},
  };
  // Each answer is parsed and used at once, so every row has to be valid JSON. The "null" row
  // parses too and stands for a call that gave no answer, which must yield no sentence.
  for (const Case& c : cases) EXPECT_EQ(imageUploadFailureWords(*json::Parse(c.answer)), c.want) << c.name;

  // One failure as the page shows it beside the host's name: what the host said, colons and all,
  // and the same again when it is said a second time.
  const Case hosts[] = {
      {"a status", "image hosting: imgbb upload failed with status 503", "the site answered 503"},
      {"a status and the host's words",
       "image hosting: upload batch: imgbox upload failed with status 500, response: busy",
       "the site answered 500: “busy”"},
      {"a refusal in the host's words",
       "image hosting: 1 of 2 uploads failed: image upload a.png: imgbb upload failed: Invalid key: it has expired; "
       "image upload b.png: imgbb upload failed: Invalid key: it has expired",
       "the host refused it: “Invalid key: it has expired”"},
      {"a page that loaded", "image hosting: pixhost upload failed with status 201",
       "the site did not take the upload"},
      {"the transport's words",
       "image hosting: upload batch: imgbox token request: dial tcp 127.0.0.1:9: connection refused",
       "connection refused"},
  };
  for (const Case& c : hosts) {
    // The answer field of these rows holds the host's plain message and not JSON; the struct is
    // shared with the table above only for its three strings.
    const std::string said = imageHostFailureWords(c.answer);
    EXPECT_EQ(said, c.want) << c.name;
    EXPECT_EQ(imageHostFailureWords(said), said) << c.name << ": said again";
  }
}

// Every note a step can read: each step to be run again for each thing that can change, not run
// yet, done, and the dry run's and the upload's own.
template <typename Add>
void addStepNotes(const Add& add) {
  // The Upload step's notes are its own, below.
  const std::vector<std::string> steps = {"playlists", "metadata",    "screenshots", "menus",
                                          "images",    "description", "dupes",       "dryrun"};
  // The first eight entries are causes from outside the steps; the rest are ids of earlier steps
  // whose result changed. Every step is paired with every entry, even pairs that cannot arise in
  // use, so a fallback sentence is tested as well.
  const std::vector<std::string> changes = {"source",      "playlist", "ids",     "names",      "settings",
                                            "trackers",    "restart",  "missing", "playlists",  "metadata",
                                            "screenshots", "menus",    "images",  "description"};
  // The notes are made twice: with nothing known, where counts are zero and lists empty, and with
  // facts that differ from each other. In the second set LDU is chosen but the result was made for
  // AITHER alone, and the numbers are 5 captured, 3 in the final choice, 1 menu image and 2 links.
  // The values go in by position, so they must follow the field order of StepNoteFacts.
  for (const StepNoteFacts& facts :
       {StepNoteFacts{}, StepNoteFacts{{"AITHER", "LDU"}, {"AITHER"}, 5, 3, 1, 2, {"AITHER 4", "LDU 2"}}}) {
    for (const std::string& step : steps) {
      for (const std::string& changed : changes) {
        // Added without a look at whether it is empty: a step to be run again must always say why,
        // and an empty sentence fails the last test. With 8 steps, 14 changes and 2 sets of facts
        // this gives 224 notes.
        add(step + " to run again after " + changed, staleStepWords(step, changed, facts));
      }
      // An idle or done note may rightly be empty, as there can be nothing to say, so only those
      // with text are passed on.
      if (std::string idle = idleStepWords(step, facts); !idle.empty()) add(step + " not run", idle);
      if (std::string done = doneStepWords(step, facts); !done.empty()) add(step + " done", done);
    }
  }
  const std::vector<std::string> none, one = {"AITHER"}, two = {"AITHER", "LDU"};
  // The pairs are the trackers ready and the trackers banned: neither, only ready, both, and only
  // banned. Each can need a different form of the sentence.
  for (const auto& [ready, bans] :
       {std::pair{none, none}, std::pair{two, none}, std::pair{one, one}, std::pair{none, two}}) {
    add("dryrun done", dryRunWords(ready, bans));
  }
  add("dryrun failed", dryRunCoveredNoneWords());
  add("metadata blocked", rulesBlockWords(two, "Film (2020)"));
  for (UploadNoteKind kind : {UploadNoteKind::kRunning, UploadNoteKind::kUnanswered, UploadNoteKind::kFailed,
                              UploadNoteKind::kPartly, UploadNoteKind::kWarned, UploadNoteKind::kDone}) {
    // Each kind is tried without a reason and with one tracker, then below with two trackers and a
    // stored refusal. Kinds that have no use for a reason must still give a clean sentence when
    // they get one.
    add("upload note", uploadStepWords(kind, one, {"LDU"}));
    add("upload note",
        uploadStepWords(kind, two, {"BLU"}, "AITHER upload failed status=500 url=https://a.test/up: Server Error"));
  }
  // A failed upload that no site answered: the text holds no status, so it takes the other path,
  // where the package name is stripped and the words are kept.
  add("upload note", uploadStepWords(UploadNoteKind::kFailed, one, {},
                                     "trackers: AITHER: the request could not be sent: connection refused"));
}

// Every sentence the program makes for a step, a row or a job, from the error kinds, the outcome
// table and the upload answers, read as the user would.
std::vector<std::pair<std::string, std::string>> everyShownSentence() {
  std::vector<std::pair<std::string, std::string>> out;
  auto add = [&](std::string where, std::string said) { out.emplace_back(std::move(where), std::move(said)); };
  const std::vector<std::pair<std::string, Error>> kinds = {
      {"path missing", files::MissingPath("filesystem", "/m/Film")},
      {"not prepared", core::MetadataNotPrepared("tracker dry-run", "/m/Film")},
      {"turned away", errors::Make<trackers::TurnedAwayError>("AITHER: the rules refuse it")},
      {"empty clip", errors::New("screenshots: BDMV clip 1 (00001.m2ts) is an empty file")},
      {"short playlist", Errorf("metadata: %w", errors::New("00001.MPLS plays for 14 s"))},
      {"client", Errorf("clients: qb qbit login: %w", errors::New("refused"))},
  };
  for (const auto& [name, err] : kinds) {
    add("error " + name, shownWords(throughTheLayers(err)));
    // A call's failure goes to the screen in shown words only where a step mends it.
    if (!shownMendOf(shownKindOf(err)).empty()) {
      // The mend is looked up on the bare error but the sentence is made from the wrapped one, so
      // the outer names "gui" and "core" would show up here if they leaked.
      add("error " + name + " with its mend", withShownMend(throughTheLayers(err)).Message());
    }
  }
  for (kit::UploadErrorKind kind : {kit::UploadErrorKind::kRejected, kit::UploadErrorKind::kBadReply}) {
    // The list mixes statuses that count as success, a redirect, refusals and server errors, each
    // under both kinds of failure, because the wording turns on the number.
    for (int status : {200, 302, 400, 401, 403, 404, 409, 413, 422, 429, 500, 502, 503}) {
      Error err = kit::Classify(kind, "AITHER", kit::UploadHTTPError("AITHER", status, "Server Error"), status);
      add(Sprintf("upload answered %d", int64_t(status)), shownWords(throughTheLayers(err)));
    }
  }

  // NOSUCH is meant to be in no catalog and in none of the answers below, so it brings out the
  // sentences for an unknown tracker or a missing entry.
  const std::vector<std::string> chosen = {"AITHER", "LDU", "NOSUCH"};
  // The answers leave out what a tracker would normally say of itself: an empty message, an empty
  // description, a ban without a reason. The outcomes then have to use the program's own words,
  // which are the ones under test.
  const std::vector<std::pair<std::string, StepOutcomes>> steps = {
      {"metadata", metadataOutcomes(chosen, {"AITHER"})},
      {"screenshots", imagesOutcomes(chosen, 1, 1, 3)},
      {"images", imagesOutcomes(chosen, 4, 2, 3)},
      {"description", descriptionOutcomes(*json::Parse(R"({"Groups":[
         {"Trackers":["AITHER"],"ImageHost":{"Status":"blocked","Message":""},"Description":"x"},
         {"Trackers":["LDU"],"Description":""}]})"),
                                          chosen)},
      {"dryrun", dryRunOutcomes(*json::Parse(R"({"Trackers":[
         {"Tracker":"AITHER","Status":"error","Message":""},
         {"Tracker":"LDU","Banned":true}]})"),
                                chosen)},
      {"dupes",
       dupeOutcomes(*json::Parse(R"({"Failed":["AITHER"],"Skipped":[{"Tracker":"LDU","Reason":"no key"}]})"), chosen)},
  };
  for (const auto& [step, outcomes] : steps) {
    for (const TrackerOutcome& o : outcomes) {
      if (!o.Usable) add(step + " outcome " + o.Tracker, o.Why);
    }
    // The verdict's refusals go in unchecked, so each fixture above has to refuse at least one
    // tracker; otherwise an empty sentence is added and the last test fails.
    add(step + " verdict", verdictOf(outcomes, chosen, step).Refusals);
  }
  // The description and the dry run carry the floor of uploaded screenshots as the rule words it.
  const std::string floor = trackers::ScreenshotMinimumRefusal("AITHER", 1, 3).value_or("");
  // The rule's sentence travels as the image host's message on a blocked group, then through
  // descriptionOutcomes and verdictOf, as it would in a real answer. Writing the value out and
  // parsing it again lets the JSON code do the quoting of whatever the sentence holds.
  add("description floor",
      verdictOf(
          descriptionOutcomes(
              *json::Parse(json::Marshal(json::Value{
                  {"Groups", json::Value::array({json::Value{{"Trackers", {"AITHER"}},
                                                             {"ImageHost", {{"Status", "blocked"}, {"Message", floor}}},
                                                             {"Description", "x"}}})}})),
              {"AITHER"}),
          {"AITHER"}, "description")
          .Refusals);
  for (std::string_view why :
       {"image hosting: upload batch: status 503",
        "image hosting: 1 of 3 uploads failed: image upload a.png: imgbb upload failed with status 503",
        "image hosting: upload named batch: hdb upload failed with status 500",
        "image hosting: upload canceled: context canceled", "image hosting: imgbb api key missing"}) {
    // Links is left out altogether, which counts as no link made. UsageScope is "global" on
    // purpose: the last test makes sure that this word stays off the screen.
    json::Value answer = {
        {"Failures", json::Value::array({json::Value{
                         {"Host", "imgbb"}, {"UsageScope", "global"}, {"Trackers", {"AITHER"}}, {"Message", why}}})}};
    add("images upload failed", imageUploadFailureWords(answer));
  }
  addStepNotes(add);
  for (std::string_view step : {"playlists", "metadata", "images", "description", "dryrun", "upload"}) {
    // The mend and the step saying it are the same here, so the line must not tell the user to go
    // where they already are. The label starts with the step's id so that the last test can check
    // this.
    add(Sprintf("%s refusing itself", std::string(step)), refusalWords("", "no", step, step));
  }
  return out;
}

TEST(ShownTextTest, AStepsOutcomeForATrackerIsSaidFromItsFacts) {
  // Each row calls the function while the table is built and keeps its result beside the expected
  // text. The two LDU searches show the reason's colon going away together with the reason.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {unknownTrackerWords("NOSUCH"), "NOSUCH is no tracker pomex knows: check its name in Trackers"},
      {descriptionImagesRefusedWords("AITHER"), "The images of AITHER's description are refused"},
      {notReadyWords("LDU", "error"), "LDU is not ready (error)"},
      // A status the entry left out still closes its brackets.
      {notReadyWords("LDU", ""), "LDU is not ready ()"},
      {notSearchedWords("LDU", "no key"), "LDU was not searched: no key"},
      {notSearchedWords("LDU", ""), "LDU was not searched"},
      {imagesForTrackerWords(3, "AITHER"), "3 for AITHER"},
      {refusedLineWords({"a", "b"}), "Refused: a; b"},
  };
  for (const auto& [said, want] : cases) EXPECT_EQ(said, want);
}

// The names the program's packages put in front of what they pass on: its source folders, and
// the names some give themselves in words.
std::set<std::string> packageNames() {
  // These are spelled out because a name of two words matches no folder; the rest of the set comes
  // from the source tree, so a new package is covered without a change here.
  std::set<std::string> out = {"gui", "gui shared", "image hosting"};
  // Two steps up from this file's compiled path is the source root. The test therefore needs the
  // source tree in place when it runs, and a relative path is looked up from the working
  // directory.
  const std::filesystem::path src = std::filesystem::path(__FILE__).parent_path().parent_path();
  for (const auto& e : std::filesystem::recursive_directory_iterator(src)) {
    // Folders at every depth count, each by its last name only, so a nested adapter folder is
    // treated like a top-level package.
    if (e.is_directory()) out.insert(e.path().filename().string());
  }
  return out;
}

TEST(ShownTextTest, NoShownSentenceNamesAPackageAFieldOrASettingByItsKey) {
  const std::set<std::string> packages = packageNames();
  // If the walk found the wrong tree, the set would hold few names and the search below would pass
  // without testing anything. These three known folders show that it found the right one.
  ASSERT_TRUE(packages.count("filesystem") && packages.count("core") && packages.count("screenshots"));
  // An internal name: a settings key or a record field in snake case.
  const Regexp fieldName = Regexp::MustCompile(R"(\b[a-z][a-z0-9]*(?:_[a-z0-9]+)+\b)");
  const Regexp settingNamed = Regexp::MustCompile(R"(setting “([^”]*)”)");
  // Captures the step name in "(mended at …)", to be held against the label of the step that is
  // speaking.
  const Regexp selfMend = Regexp::MustCompile(R"(\(mended at ([^)]+)\))");
  const std::vector<std::pair<std::string, std::string>> sentences = everyShownSentence();
  ASSERT_FALSE(sentences.empty());
  for (const auto& [where, said] : sentences) {
    EXPECT_FALSE(said.empty()) << where;
    for (const std::string& p : packages) {
      // The colon and space are part of the match, since several package names are also ordinary
      // words. A name counts only where a passed-on error would put it: at the start, after
      // another colon, or just inside a bracket.
      const std::string named = p + ": ";
      EXPECT_FALSE(strings::HasPrefix(said, named) || strings::Contains(said, ": " + named) ||
                   strings::Contains(said, "(" + named))
          << where << " names the package " << p << ": " << said;
    }
    // Trackers in capitals and plain words do not match; two or more lower-case parts joined by
    // underscores do, as "language_rule" would.
    EXPECT_TRUE(fieldName.FindString(said).empty()) << where << " names a field: " << said;
    EXPECT_FALSE(strings::Contains(said, "global")) << where << " names a scope of the program's: " << said;
    if (auto m = settingNamed.FindStringSubmatch(said); !m.empty()) {
      // The one setting these sentences may name is the minimum of successful uploads, and by its
      // label from config, so the screen and the settings page cannot drift apart.
      EXPECT_EQ(m[1], config::kMinSuccessfulUploadsLabel) << where;
    }
    // "dryrun outcome LDU" gives "dryrun". Labels that begin with another word, such as "error",
    // name no step, so the comparison below has nothing to catch for them.
    const std::string step = where.substr(0, where.find(' '));
    if (auto m = selfMend.FindStringSubmatch(said); !m.empty()) {
      EXPECT_NE(m[1], stepLabelOf(step)) << where << " names itself as its mend: " << said;
    }
  }
}

}  // namespace
}  // namespace pomex::guiapp::internal
