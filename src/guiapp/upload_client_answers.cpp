#include "guiapp/upload_client_answers_internal.h"

#include "base/strings.h"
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

std::string withWarningPart(std::string warning, std::string_view before, const std::string& now) {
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

std::optional<api::UploadRecordOutcome> followedUploadOutcome(std::string_view status, const std::string& reason,
                                                              const std::vector<api::ClientInjection>& was,
                                                              const std::vector<api::ClientInjection>& now) {
  if (status != api::kUploadStatusUploaded && status != api::kUploadStatusUploadedWithWarnings) return std::nullopt;
  const std::string before = clientFailureWords(was);
  const std::string words = clientFailureWords(now);
  if (words == before) return std::nullopt;
  // While the clients said something, the stored reason is their words (as the hand-over wrote
  // them, maybe spelt otherwise); any other part of it is a warning of its own and stays.
  std::string others = reason;
  if (!before.empty()) others = reason.find(before) != std::string::npos ? withWarningPart(reason, before, "") : "";
  std::string next = withWarningPart(others, "", words);
  const std::string_view nextStatus =
      next.empty() ? api::kUploadStatusUploaded : api::kUploadStatusUploadedWithWarnings;
  if (nextStatus == status && next == reason) return std::nullopt;
  return api::UploadRecordOutcome{std::string(nextStatus), false, std::move(next)};
}

}  // namespace pomex::guiapp::internal
