/*
 * Derives from the clients' answers the warning words for an upload, whether its torrent can be
 * handed over again, and what its stored record becomes after a newer reading. Both the offer and
 * the new outcome rest on clientFailureWords: an empty result means no client reports a failure,
 * and comparing two results tells whether the warning changed. The functions work on what they are
 * given and write nothing; the one look at the disk is for the kept torrent file.
 */
#include "guiapp/upload_client_answers_internal.h"

#include <filesystem>

#include "api/upload_standings.h"
#include "base/strings.h"
#include "base/tracker_id.h"
#include "guiapp/shown_text.h"

namespace pomex::guiapp::internal {

std::string clientFailureWords(const std::vector<api::ClientInjection>& answers) {
  std::vector<std::string> words;
  for (const api::ClientInjection& c : answers) {
    if (c.State != api::kClientStateError && c.State != api::kClientStateHeld) continue;
    words.push_back(c.Message.empty() ? clientStateWords(c.Client, c.State) : c.Message);
  }
  return shownText(strings::Join(words, "; "));
}

bool handOverMayMend(const std::vector<api::ClientInjection>& answers) {
  bool held = false, otherwise = answers.empty();
  for (const api::ClientInjection& c : answers) {
    held = held || c.State == api::kClientStateHeld;
    otherwise = otherwise || c.State == api::kClientStateError;
  }
  // Held answers alone give false; one error among them gives true, and so do answers with neither
  // state.
  return otherwise || !held;
}

std::string storedTorrentFile(const db::StoredClientAnswers& stored) {
  std::string torrent(strings::TrimSpace(stored.TorrentPath));
  std::error_code ec;
  // The error_code overload does not throw, so a path that cannot be examined counts as no file,
  // as a directory does.
  return !torrent.empty() && std::filesystem::is_regular_file(torrent, ec) ? torrent : std::string();
}

StoredHandOverOffer storedHandOverOffer(const db::StoredClientAnswers& stored) {
  using enum StoredHandOverRefusal;
  if (stored.Clients.empty() || !api::UploadStatusSiteTook(stored.Status)) return {false, "", kNotStanding};
  // A record can carry a warning of its own while its clients report no failure, so the status
  // alone does not prove there is something to mend.
  if (stored.Status != api::kUploadStatusUploadedWithWarnings || clientFailureWords(stored.Clients).empty())
    return {false, "", kNothingToMend};
  if (!handOverMayMend(stored.Clients)) {
    return {false, handOverMendWords(NormalizeTrackerID(stored.Tracker)), kNothingToMend};
  }
  if (!storedTorrentFile(stored).empty() || !strings::TrimSpace(stored.TorrentURL).empty()) return {true, "", std::nullopt};
  // Reached only with neither a usable file nor an address: a blank path means none was kept, any
  // other that the file is gone.
  if (strings::TrimSpace(stored.TorrentPath).empty()) return {false, "", kNoTorrentFile};
  return {false, "", kTorrentFileGone};
}

std::string withWarningPart(std::string warning, std::string_view before, const std::string& now) {
  // Only the first occurrence goes, with one separator: "b" taken out of "a; b; c" leaves "a; c",
  // and out of "a; b" leaves "a". An empty `before` skips the search, as find would match it at 0.
  if (size_t at = before.empty() ? std::string::npos : warning.find(before); at != std::string::npos) {
    size_t end = at + before.size();
    if (warning.compare(end, 2, "; ") == 0) {
      end += 2;
    } else if (at >= 2 && warning.compare(at - 2, 2, "; ") == 0) {
      at -= 2;
    }
    warning.erase(at, end - at);
  }
  if (!now.empty()) warning = warning.empty() ? now : warning + "; " + now;
  return warning;
}

std::optional<db::FollowedClientsOutcome> followedUploadOutcome(std::string_view status, const std::string& reason,
                                                                const std::string& clientReason,
                                                                const std::vector<api::ClientInjection>& was,
                                                                const std::vector<api::ClientInjection>& now) {
  if (status != api::kUploadStatusUploaded && status != api::kUploadStatusUploadedWithWarnings) return std::nullopt;
  const std::string before = clientFailureWords(was);
  const std::string words = clientFailureWords(now);
  // States may differ and still give the same words, such as checking turning into added, where
  // both give none.
  if (words == before) return std::nullopt;
  // The record's own reason is its own; only the clients' part follows them. A record stored
  // before the two were kept apart held the clients' words inside its reason (as the hand-over
  // wrote them, maybe spelt otherwise): what is not theirs verbatim was theirs too, as it read then.
  std::string own = reason;
  if (clientReason.empty() && !before.empty())
    own = reason.find(before) != std::string::npos ? withWarningPart(reason, before, "") : "";
  const std::string_view nextStatus =
      own.empty() && words.empty() ? api::kUploadStatusUploaded : api::kUploadStatusUploadedWithWarnings;
  // The words moved since `was`, yet the record may already hold this very outcome.
  if (nextStatus == status && own == reason && words == clientReason) return std::nullopt;
  return db::FollowedClientsOutcome{std::string(nextStatus), std::move(own), words};
}

}  // namespace pomex::guiapp::internal
