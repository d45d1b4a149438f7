// Texts as the screen shows them: what failed in the user's words, made from what the failure
// is, not from the chain of the program's packages that passed it on.
#include "guiapp/shown_text.h"

#include <optional>
#include <vector>

#include "base/format.h"
#include "base/missing_path.h"
#include "base/regex.h"
#include "base/strings.h"
#include "pathutil/pathutil.h"
#include "core/not_prepared.h"
#include "guiapp/step_outcomes.h"
#include "redaction/control_text.h"
#include "redaction/redaction.h"
#include "trackers/impl/commonhttp/outcome.h"
#include "trackers/turned_away.h"

namespace pomex::guiapp::internal {

namespace {

namespace kit = trackers::impl::commonhttp;

constexpr std::string_view kPreviewAgain = "preview the metadata again";
// The beginnings of what this module says of a site's or a host's answer, which it leaves as said.
constexpr std::string_view kSiteAnswered = "the site answered ";
constexpr std::string_view kSiteRefused = "the site refused the upload";
constexpr std::string_view kSiteTookNothing = "the site did not take the upload";
constexpr std::string_view kHostRefused = "the host refused it";
constexpr std::string_view kHostAnswerWords[] = {kSiteAnswered, kSiteRefused, kSiteTookNothing, kHostRefused};
// What a refusal read from a page says when the page gave no words of its own.
constexpr std::string_view kPageSaidNothing = "upload failed";

// A package names itself with one lower-case word and a colon in front of what it passes on
// ("core: ", "filesystem: "); a site's id ("AITHER: ") or a phrase ("context canceled: ") is no
// package's name.
size_t packageNameLength(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] >= 'a' && text[i] <= 'z') ++i;
  if (i < 2 || text.substr(i, 2) != ": ") return 0;
  return i + 2;
}

// A failure's text: the packages' names in front go when a site's id or a sentence follows them
// ("gui: core: trackers: AITHER …"); before the words of the program's own ("torrent: hash: disk
// full") only the name of the package whose text it is goes.
std::string_view withoutPackageNames(std::string_view text) {
  std::string_view rest = text;
  for (size_t n = packageNameLength(rest); n > 0; n = packageNameLength(rest)) rest.remove_prefix(n);
  if (rest.size() == text.size() || rest.empty()) return text;
  const char c = rest[0];
  if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return rest;
  return text.substr(packageNameLength(text));
}

// The error under the wraps that only add a package's name ("gui: %w" around "core: %w" …).
Error underPackageWraps(Error err) {
  for (;;) {
    std::vector<Error> causes = err.Unwrap();
    if (causes.size() != 1) return err;
    const std::string own = err.Message(), inner = causes[0].Message();
    if (own.size() <= inner.size() || !strings::HasSuffix(own, inner)) return err;
    std::string_view head(own.data(), own.size() - inner.size());
    if (packageNameLength(head) != head.size()) return err;
    err = causes[0];
  }
}

std::string screenSafe(std::string_view text) {
  return redaction::EscapeControlCharacters(redaction::RedactValue(text));
}

// The site's words in an upload failure: after the status and address ("… upload failed
// status=422 url=…: Duplicate torrent."), or, for a site whose refusals are pages read for their
// alert, after "error=" ("… status=200 url=… error=<the alert>"), where "upload failed" stands for
// a page that said nothing; the kept copy of the page named after them (" failure=<file>") is no
// part of them.
std::string siteWordsOf(std::string_view message) {
  static const Regexp alert = Regexp::MustCompile(R"((?s)\bstatus=\d{3} url=\S+ error=(.*?)(?: failure=.*)?$)");
  static const Regexp said = Regexp::MustCompile(R"((?s)\bstatus=\d{3}(?: url=\S+)?: (.+?)(?: failure=.*)?$)");
  if (std::vector<std::string> m = alert.FindStringSubmatch(message); m.size() > 1) {
    std::string words(strings::TrimSpace(m[1]));
    return words == kPageSaidNothing ? "" : words;
  }
  std::vector<std::string> m = said.FindStringSubmatch(message);
  return m.size() > 1 ? std::string(strings::TrimSpace(m[1])) : "";
}

// A site's answer as an upload's record keeps it, where no error value is left (a stored
// reason, a progress message): "<ID> upload failed status=<code>[ url=…][: <the site's words>]",
// the one text the upload kit writes for a refusal.
struct StoredSiteAnswer {
  std::string tracker;
  int status = 0;
  std::string words;
};

std::optional<StoredSiteAnswer> storedSiteAnswer(std::string_view text) {
  static const Regexp record = Regexp::MustCompile(R"((?s)^([A-Z0-9][A-Z0-9_-]*) upload failed status=(\d{3})\b)");
  std::vector<std::string> m = record.FindStringSubmatch(text);
  if (m.size() < 3) return std::nullopt;
  return StoredSiteAnswer{m[1], std::stoi(m[2]), siteWordsOf(text)};
}

// A host's answer as an image upload's failure keeps it: its status, with what the host said
// after it ("imgbb upload failed with status 503", "imgbox … status 500, response: busy"), or its
// refusal in its own words ("imgbb upload failed: Invalid API v1 key."), up to the next file's.
struct ImageHostAnswer {
  int status = 0;
  std::string words;
};

std::optional<ImageHostAnswer> imageHostAnswerOf(std::string_view message) {
  static const Regexp answered = Regexp::MustCompile(R"(\bfailed with status (\d{3})\b(?:, response: ([^;]*))?)");
  static const Regexp refused = Regexp::MustCompile(R"(\bupload failed: ([^;]*))");
  if (std::vector<std::string> m = answered.FindStringSubmatch(message); m.size() > 2) {
    return ImageHostAnswer{std::stoi(m[1]), std::string(strings::TrimSpace(m[2]))};
  }
  if (std::vector<std::string> m = refused.FindStringSubmatch(message); m.size() > 1) {
    return ImageHostAnswer{0, std::string(strings::TrimSpace(m[1]))};
  }
  return std::nullopt;
}

std::string countText(size_t n, std::string_view one, std::string_view many) {
  return Sprintf("%d %s", static_cast<int64_t>(n), n == 1 ? one : many);
}

std::string listText(const std::vector<std::string>& items) {
  return items.empty() ? "no tracker" : strings::Join(items, ", ");
}

// Each step's words: its label, what running it again means, and its result as a later step's
// note names it (and whether that is said as many).
struct StepWords {
  std::string_view step, label, again, result;
  bool many = false;
};
constexpr StepWords kStepWords[] = {
    {"open", "Open", "", "", false},
    {"playlists", "Playlists", "choose the playlists again", "playlist choice", false},
    {"metadata", "Metadata", kPreviewAgain, "metadata preview", false},
    {"screenshots", "Screenshots", "capture and choose the screenshots again", "screenshot choice", false},
    {"menus", "DVD menus", "capture the menus again", "menu images", true},
    {"images", "Images", "upload the screenshots again", "image links", true},
    {"description", "Description", "build the descriptions again", "descriptions", true},
    {"dupes", "Duplicates", "check again", "", false},
    {"dryrun", "Dry run", "run the dry run again", "", false},
    {"upload", "Upload", "", "", false},
};

const StepWords* stepWordsOf(std::string_view step) {
  for (const StepWords& w : kStepWords) {
    if (w.step == step) return &w;
  }
  return nullptr;
}

// The sentence of a failure of a known kind; nothing for another kind.
std::optional<std::string> kindWords(const Error& err) {
  if (const auto* lost = errors::As<core::MetadataNotPreparedError>(err)) {
    return "The metadata of " + screenSafe(lost->Path()) +
           " is not prepared any more (the program was restarted or its settings saved since): " +
           std::string(kPreviewAgain);
  }
  if (const auto* away = errors::As<trackers::TurnedAwayError>(err)) {
    return "Every tracker chosen turns this release away (" + screenSafe(strings::TrimSpace(away->Why())) +
           "): mend it on the Metadata step and " + std::string(kPreviewAgain);
  }
  if (const auto* refused = errors::As<kit::UploadError>(err); refused != nullptr && refused->status() > 0) {
    // Said as the upload's row says it; the site's own words after the status, when it gave some.
    return screenSafe(refused->tracker()) + ": " +
           siteAnsweredWords(refused->status(), siteWordsOf(refused->Message()));
  }
  if (const auto* gone = errors::As<files::MissingPathError>(err)) {
    return screenSafe(gone->Path()) +
           " is not there any more (moved, renamed or deleted since the release was opened): open the release again "
           "from where it is now";
  }
  return std::nullopt;
}

}  // namespace

ShownKind shownKindOf(const Error& err) {
  if (errors::As<core::MetadataNotPreparedError>(err) != nullptr) return ShownKind::kMetadataNotPrepared;
  if (errors::As<trackers::TurnedAwayError>(err) != nullptr) return ShownKind::kTurnedAway;
  if (errors::As<files::MissingPathError>(err) != nullptr) return ShownKind::kPathMissing;
  if (const auto* refused = errors::As<kit::UploadError>(err); refused != nullptr && refused->status() > 0) {
    return ShownKind::kSiteAnswered;
  }
  return ShownKind::kOther;
}

std::string_view shownMendOf(ShownKind kind) {
  switch (kind) {
    case ShownKind::kPathMissing:
      return "open";
    case ShownKind::kMetadataNotPrepared:
    case ShownKind::kTurnedAway:
      return "metadata";
    case ShownKind::kSiteAnswered:
    case ShownKind::kOther:
      break;
  }
  return "";
}

std::string siteAnsweredWords(int status, std::string_view siteWords) {
  std::string_view why = strings::TrimSpace(siteWords);
  // A refusal in a page that loaded (200, or a redirect) says nothing by its status.
  const bool statusSays = status < 200 || status >= 400;
  std::string said = statusSays ? std::string(kSiteAnswered) + std::to_string(status)
                                : std::string(why.empty() ? kSiteTookNothing : kSiteRefused);
  if (!why.empty()) said += ": “" + screenSafe(why) + "”";
  return said;
}

std::string shownText(std::string_view text) {
  std::string_view rest = withoutPackageNames(text);
  // An upload's refusal kept as text is said as the refusal itself is.
  if (std::optional<StoredSiteAnswer> answer = storedSiteAnswer(rest)) {
    return screenSafe(answer->tracker) + ": " + siteAnsweredWords(answer->status, answer->words);
  }
  return screenSafe(rest);
}

std::string screenText(std::string_view text) { return screenSafe(text); }

std::string shownWords(const Error& err) {
  if (!err) return "";
  if (std::optional<std::string> said = kindWords(err)) return *said;
  // Under the wraps that only name a package, the error's own text begins with its package's name.
  return shownText(underPackageWraps(err).Message());
}

Error withShownMend(const Error& err) {
  if (!err || shownMendOf(shownKindOf(err)).empty()) return err;
  return errors::Wrapped(shownWords(err), {err});
}

namespace {
// 50000 as "50,000".
std::string groupedDigits(size_t n) {
  std::string digits = std::to_string(n), out;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}
}  // namespace

std::string notFoundAtOpenWords(std::string_view path) {
  return "Nothing is at " + screenSafe(path) + ": check the path for a typing mistake or a drive that is not mounted";
}

std::string sourceCutWords(std::string_view limit, size_t count, std::string_view folder) {
  return Sprintf(
      "This release reaches more than %s %s, the most pomex reads (it stopped in %s): a change past them is not "
      "seen, so run a step again yourself after changing files there.",
      groupedDigits(count), limit, screenText(folder));
}

std::string recoveredCopyWords(std::string_view damaged, std::string_view copy) {
  return Sprintf("%s is damaged: the disc was read from its copy %s", std::string(damaged), std::string(copy));
}

std::string imageHostFailureWords(std::string_view message) {
  std::string_view text = strings::TrimSpace(message);
  for (std::string_view said : kHostAnswerWords) {
    if (strings::HasPrefix(text, said)) return std::string(text);
  }
  if (std::optional<ImageHostAnswer> answer = imageHostAnswerOf(text)) {
    if (answer->status > 0) return siteAnsweredWords(answer->status, answer->words);
    if (!answer->words.empty()) return std::string(kHostRefused) + ": “" + screenSafe(answer->words) + "”";
  }
  size_t cut = text.rfind(": ");
  return shownText(strings::TrimSpace(cut == std::string_view::npos ? text : text.substr(cut + 2)));
}

std::string imageUploadFailureWords(const json::Value& answer) {
  const json::Value* links = fieldAnyCase(answer, "Links");
  const json::Value* failures = fieldAnyCase(answer, "Failures");
  if ((links != nullptr && links->is_array() && !links->empty()) || failures == nullptr || !failures->is_array() ||
      failures->empty()) {
    return "";
  }
  std::vector<std::string> said;
  for (const json::Value& f : *failures) {
    const json::Value* host = fieldAnyCase(f, "Host");
    const json::Value* why = fieldAnyCase(f, "Message");
    const json::Value* trackers = fieldAnyCase(f, "Trackers");
    std::vector<std::string> ids;
    if (trackers != nullptr && trackers->is_array()) {
      for (const json::Value& t : *trackers) {
        if (t.is_string() && !strings::TrimSpace(t.get<std::string>()).empty()) ids.push_back(t.get<std::string>());
      }
    }
    // Which trackers the upload was for, never the program's name for where links are kept.
    std::string line = host != nullptr && host->is_string() ? host->get<std::string>() : std::string("the image host");
    if (!ids.empty()) line += " (for " + strings::Join(ids, ", ") + ")";
    if (std::string words = why != nullptr && why->is_string() ? imageHostFailureWords(why->get<std::string>()) : "";
        !words.empty()) {
      line += ": " + words;
    }
    said.push_back(std::move(line));
  }
  return "No screenshot was uploaded: " + strings::Join(said, "; ") + ". Try again, or choose another host";
}

std::string stepLabelOf(std::string_view step) {
  if (step == kMendTrackers) return "Trackers";
  const StepWords* w = stepWordsOf(step);
  return w == nullptr ? "" : std::string(w->label);
}

std::string refusalWords(std::string_view tracker, std::string_view why, std::string_view mend, std::string_view step) {
  std::string line = tracker.empty() ? std::string(why) : Sprintf("%s: %s", std::string(tracker), std::string(why));
  // A step does not send the user to itself: its own run is what the line is about.
  if (std::string label = stepLabelOf(mend); !label.empty() && mend != step) line += Sprintf(" (mended at %s)", label);
  return line;
}

std::string staleStepWords(std::string_view step, std::string_view changed, const StepNoteFacts& f) {
  std::string why;
  if (changed == "source") {
    why = "The release's files changed since this step ran";
  } else if (changed == "playlist") {
    why = "The playlist choice changed since this step ran";
  } else if (changed == "ids") {
    why = "The ids changed since this step ran";
  } else if (changed == "names") {
    why = "The release-name overrides changed since this step ran";
  } else if (changed == "settings") {
    why = "The settings this step reads changed since it ran";
  } else if (changed == "trackers") {
    why = Sprintf("The trackers changed: this step ran for %s, not for %s", listText(f.ranFor), listText(f.chosen));
  } else if (changed == "restart") {
    why =
        "This run of the program holds no preview of the release (the program was restarted or its settings were "
        "saved since)";
  } else if (changed == "missing") {
    why = "This result was kept before the program stored what each result is made from";
  } else if (changed == "playlists" && step == "metadata") {
    // A Blu-ray's name takes its codecs and audio from the chosen playlists.
    return "No usable playlist choice is stored, so the release name lacks what the playlists give it (codecs, "
           "audio): choose the playlists on the Playlists step, then " +
           std::string(kPreviewAgain);
  } else if (changed == "description" && step == "description") {
    why = "The description edits changed since this step ran";
  } else if (step == "dryrun" && (changed == "screenshots" || changed == "images")) {
    // What the upload sends now against what the dry run showed, in numbers.
    if (!f.dryRunShown.empty()) {
      why = Sprintf("The final choice holds %s, where the dry run showed %s",
                    countText(f.finalChoice, "screenshot", "screenshots"), strings::Join(f.dryRunShown, ", "));
    } else {
      why = changed == "screenshots" ? "The screenshot choice changed since this step ran"
                                     : "The image links changed since this step ran";
    }
  } else if (changed == "menus" && (step == "dryrun" || step == "description")) {
    // Captured anew, not to be made again: what the descriptions carry now, in numbers.
    why = "The menu images changed since this step ran: the descriptions now carry " +
          countText(f.menuImages, "menu image", "menu images");
  } else {
    // A result of no step named is the descriptions, the last result a note is built on.
    const StepWords* of = stepWordsOf(changed);
    if (of == nullptr || of->result.empty()) of = stepWordsOf("description");
    why = Sprintf("The %s %s to be made again", std::string(of->result), of->many ? "are" : "is");
  }
  const StepWords* self = stepWordsOf(step);
  return why + ": " + std::string(self != nullptr && !self->again.empty() ? self->again : stepWordsOf("dryrun")->again);
}

std::string captureNeedsPreviewWords() {
  return "Capture needs the metadata preview of the release: " + std::string(kPreviewAgain) + " first";
}

std::string idleStepWords(std::string_view step, const StepNoteFacts& f) {
  if (step == "screenshots" && f.captured > 0)
    return countText(f.captured, "captured", "captured") + ", none chosen yet";
  if (step == "images" && f.finalChoice > 0) {
    return countText(f.finalChoice, "screenshot", "screenshots") + " chosen, none uploaded yet";
  }
  return "";
}

std::string doneStepWords(std::string_view step, const StepNoteFacts& f) {
  if (step == "screenshots") {
    std::string note = countText(f.finalChoice, "screenshot", "screenshots") + " in the final choice";
    if (f.captured > f.finalChoice)
      note += Sprintf("; %d more captured", static_cast<int64_t>(f.captured - f.finalChoice));
    return note;
  }
  if (step == "menus") return countText(f.menuImages, "menu image", "menu images");
  if (step == "images") return countText(f.links, "link", "links") + " made";
  return "";
}

std::string dryRunWords(const std::vector<std::string>& ready, const std::vector<std::string>& bans) {
  const std::string readyText = ready.empty() ? "none" : strings::Join(ready, ", ");
  if (bans.empty()) return "Ready: " + readyText;
  return Sprintf("%s %s the release group, so nothing would be uploaded as chosen; without %s, ready: %s",
                 strings::Join(bans, ", "), bans.size() == 1 ? "bans" : "ban", bans.size() == 1 ? "it" : "them",
                 readyText);
}

std::string dryRunCoveredNoneWords() { return "The dry run covered no tracker: choose the trackers in Trackers"; }

std::string rulesBlockWords(const std::vector<std::string>& blocked, std::string_view note) {
  return Sprintf("Tracker rules block %s · %s", strings::Join(blocked, ", "), std::string(note));
}

std::string unansweredAfterUploadWords(std::string_view tracker) {
  return Sprintf("the last upload to %s went out and got no answer: the site may hold a second copy", tracker);
}

std::string uploadStepWords(UploadNoteKind kind, const std::vector<std::string>& trackers,
                            const std::vector<std::string>& rest, std::string_view reason) {
  const std::string who = listText(trackers);
  switch (kind) {
    case UploadNoteKind::kRunning:
      return Sprintf("An upload to %s is running", who);
    case UploadNoteKind::kUnanswered:
      return Sprintf("The last upload to %s went out and got no answer: the site may have it", who);
    case UploadNoteKind::kFailed: {
      std::string note = Sprintf("The upload to %s failed", who);
      std::string_view why = strings::TrimSpace(reason);
      if (why.empty()) return note;
      // The tracker is named once: a site's answer for it is said as the answer alone.
      if (std::optional<StoredSiteAnswer> answer = storedSiteAnswer(withoutPackageNames(why));
          answer && trackers.size() == 1 && answer->tracker == trackers.front()) {
        return note + ": " + siteAnsweredWords(answer->status, answer->words);
      }
      return note + ": " + shownText(why);
    }
    case UploadNoteKind::kPartly:
      return Sprintf("Uploaded to %s; not yet to %s", who, strings::Join(rest, ", "));
    case UploadNoteKind::kWarned: {
      // The warning the record holds (the client's words) is what there is to mend.
      std::string note = Sprintf("Uploaded to %s with warnings", who);
      std::string_view why = strings::TrimSpace(reason);
      return why.empty() ? note : note + ": " + shownText(why);
    }
    case UploadNoteKind::kDone:
      break;
  }
  return Sprintf("Uploaded to %s", who);
}

std::string addressLoginMovedWords(const config::AddressLoginMove& moved) {
  using Outcome = config::AddressLoginMove::Outcome;
  switch (moved.outcome) {
    case Outcome::kSealed:
      return Sprintf("The password in the address of torrent client %s was taken out of it: it is kept sealed as the "
                     "client's password.",
                     moved.client);
    case Outcome::kKeptStored:
      return Sprintf("The password in the address of torrent client %s was taken out of it and dropped: the client's "
                     "password already set is kept.",
                     moved.client);
    case Outcome::kDropped:
      break;
  }
  return Sprintf("The user name and password in the address %s were taken out of it and dropped: that address "
                 "keeps none.",
                 moved.setting);
}

std::vector<std::string> addressLoginMovedWords(const std::vector<config::AddressLoginMove>& moves) {
  std::vector<std::string> out;
  for (const config::AddressLoginMove& m : moves) out.push_back(addressLoginMovedWords(m));
  return out;
}

std::string uploadRowWords(UploadRowKind kind, std::string_view detail) {
  std::string said(strings::TrimSpace(detail));
  switch (kind) {
    case UploadRowKind::kUploaded:
      break;
    case UploadRowKind::kUploadedUnseeded:
      return "uploaded; no torrent client is set to take its torrent, so nothing seeds it";
    case UploadRowKind::kUploadedWithWarnings:
      return "uploaded with warnings: " + said;
    case UploadRowKind::kNotSentDebug:
      return "not sent: a debug run sends nothing to the trackers";
    case UploadRowKind::kNotSentLeftOut:
      return "not sent: the upload left this tracker out";
    case UploadRowKind::kLeftOut:
      return "left out: " + (said.empty() ? userLeftOutWords() : said);
    case UploadRowKind::kCanceled:
      return "canceled";
  }
  return "uploaded";
}

std::string userLeftOutWords() { return "the user left it out"; }

std::string handOverMendWords(std::string_view tracker) {
  const std::string t(tracker);
  return "Handing the torrent to the client again changes nothing while it holds the torrent under another "
         "tracker: to seed it on " +
         t + " as well, add " + t + "'s announce address to that torrent's trackers in qBittorrent";
}

std::string clientNotTakenWords(std::string_view clientsWords) {
  return "the torrent client did not take it: " + std::string(clientsWords);
}

std::string storedHandOverRefusalWords(StoredHandOverRefusal why, std::string_view detail) {
  const std::string d(detail);
  switch (why) {
    case StoredHandOverRefusal::kNotStanding:
      return "this upload's torrent is not handed to the client again: the upload no longer stands for what the "
             "site holds, or no torrent client's answer was kept with it";
    case StoredHandOverRefusal::kNothingToMend:
      return "this upload's torrent is not handed to the client again: the torrent client does not say it lacks "
             "anything";
    case StoredHandOverRefusal::kNoTorrentFile:
      return "this upload's torrent cannot be handed to the client again: no torrent file was kept with it; add the "
             "site's torrent to the client by hand";
    case StoredHandOverRefusal::kTorrentFileGone:
      return "this upload's torrent cannot be handed to the client again: its torrent file is gone (" + d +
             "); add the site's torrent to the client by hand";
    case StoredHandOverRefusal::kAddressSealed:
      return "this upload's torrent cannot be handed to the client again: the site's address kept with it does not "
             "open with this database's login material (" + d + "); add the site's torrent to the client by hand";
    case StoredHandOverRefusal::kUploadRunning:
      return "an upload to " + d + " is running for this release: hand the torrent over once it has ended";
    case StoredHandOverRefusal::kUnderWay:
      return "this upload's torrent is being handed to the client already";
  }
  return "";
}

std::string clientStateWords(std::string_view client, std::string_view state) {
  return std::string(client) + " answered " + std::string(state);
}

std::string storedReasonWords(std::string_view reason) { return shownText(reason); }

std::string clientsNotReadWords(const std::vector<std::string>& clients) {
  std::string names;
  for (size_t i = 0; i < clients.size(); ++i) {
    if (i > 0) names += i + 1 == clients.size() ? " and " : ", ";
    names += clients[i];
  }
  if (names.empty()) names = "the torrent client";
  return names + " not read yet since the program started: this is what " + (clients.size() > 1 ? "they" : "it") +
         " said before";
}

// The outcomes of a step for each tracker.

std::string unknownTrackerWords(std::string_view tracker) {
  return Sprintf("%s is no tracker pomex knows: check its name in Trackers", tracker);
}

std::string rulesBlockTrackerWords(std::string_view tracker) {
  return Sprintf("The rules of %s block this release", tracker);
}

std::string noDescriptionWords(std::string_view tracker) { return Sprintf("No description was built for %s", tracker); }

std::string partlyLinkedWords(std::string_view tracker, int64_t linked, int64_t chosen,
                              const std::vector<std::string>& unlinked) {
  std::vector<std::string> names;
  for (const std::string& p : unlinked) names.push_back(pathutil::Base(p));
  std::string missing = names.empty() ? "" : Sprintf(" (no link yet: %s)", strings::Join(names, ", "));
  return Sprintf("%d of the %d chosen screenshots are linked for %s%s; its description takes them all or none",
                 linked, chosen, tracker, missing);
}

std::string descriptionImagesRefusedWords(std::string_view tracker) {
  return Sprintf("The images of %s's description are refused", tracker);
}

std::string emptyDescriptionWords(std::string_view tracker) {
  return Sprintf("The description built for %s is empty", tracker);
}

std::string dryRunMissingWords(std::string_view tracker) { return Sprintf("The dry run gave nothing for %s", tracker); }

std::string groupBannedWords(std::string_view tracker) { return Sprintf("%s bans the release group", tracker); }

std::string notReadyWords(std::string_view tracker, std::string_view status) {
  return Sprintf("%s is not ready (%s)", tracker, status);
}

std::string searchFailedWords(std::string_view tracker) { return Sprintf("The search on %s failed", tracker); }

std::string notSearchedWords(std::string_view tracker, std::string_view reason) {
  std::string out = Sprintf("%s was not searched", tracker);
  if (!reason.empty()) out += ": " + std::string(reason);
  return out;
}

std::string imagesForTrackerWords(int64_t images, std::string_view tracker) {
  return Sprintf("%d for %s", images, tracker);
}

std::string refusedLineWords(const std::vector<std::string>& refusals) {
  return "Refused: " + strings::Join(refusals, "; ");
}

std::string descriptionTextsWords(const std::vector<std::string>& edited, const std::vector<std::string>& built) {
  std::vector<std::string> parts;
  auto get = [](const std::vector<std::string>& t) { return strings::Join(t, ", ") + (t.size() == 1 ? " gets" : " get"); };
  if (!edited.empty()) {
    parts.push_back(Sprintf("%s the description you saved for %s", get(edited), edited.size() == 1 ? "it" : "them"));
  }
  if (!built.empty()) {
    parts.push_back(Sprintf("%s a description built for %s", get(built), built.size() == 1 ? "it" : "them"));
  }
  if (parts.empty()) return "";
  return strings::Join(parts, "; ") + ".";
}

std::string secondCopyWords(std::string_view tracker, std::string_view path, const Time& at, bool took) {
  std::string when = at.IsZero() ? "" : " on " + at.UTC().Format("2006-01-02 15:04 UTC");
  if (took) {
    return Sprintf("These files were uploaded to %s before%s, as %s: uploading them again makes a second copy there.",
                   tracker, when, path);
  }
  return Sprintf("An upload of these files to %s%s, as %s, went out and got no answer: the site may have it, and "
                 "uploading them again may make a second copy there.",
                 tracker, when, path);
}

std::string playlistChoiceNotStoredWords(const std::vector<std::string>& why) {
  return "This choice was not stored: “" + strings::Join(why, "; ") + "”";
}

std::string trackerImageHostWords(std::string_view tracker, std::string_view host, std::string_view scope) {
  if (host.empty()) return Sprintf("%s has no image host to send its pictures to.", tracker);
  if (scope.starts_with("tracker:")) return Sprintf("%s's pictures go to %s, kept for %s alone.", tracker, host, tracker);
  return Sprintf("%s's pictures go to %s.", tracker, host);
}

}  // namespace pomex::guiapp::internal
