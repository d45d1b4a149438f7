// What the clients' answers about an uploaded torrent make of its upload: the words of those that
// do not seed it, and the stored outcome that follows what they say now.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/results.h"
#include "api/stored_records.h"
#include "db/upload_clients.h"
#include "guiapp/shown_text.h"

namespace pomex::guiapp::internal {

// Why the clients do not seed a tracker's torrent, in each one's words; "" when they do (or took
// it and say no more yet).
std::string clientFailureWords(const std::vector<api::ClientInjection>& answers);

// Whether handing a torrent to the clients again may change what they hold: not where every
// client that did not take it holds it under another tracker, since the client's Web API as used
// here adds no announce to a torrent it has. No answers at all: it may.
bool handOverMayMend(const std::vector<api::ClientInjection>& answers);

// The torrent file kept with a stored upload, when it is still there; "".
std::string storedTorrentFile(const db::StoredClientAnswers& stored);

// What a stored upload offers of handing its torrent to the clients again: it can where the site
// took it, a client does not seed it (it cannot find the files, or does not hold it), a hand-over
// may change that, and the torrent handed before is at hand (its file still there, or the site's
// address of it kept); where every such client
// holds it under another tracker, what the user can do instead (`mend`). `why` says what stops it
// otherwise.
struct StoredHandOverOffer {
  bool can = false;
  std::string mend;
  std::optional<StoredHandOverRefusal> why;
};
StoredHandOverOffer storedHandOverOffer(const db::StoredClientAnswers& stored);

// The warning with the part `before` (a client's earlier words) in place of `now`.
std::string withWarningPart(std::string warning, std::string_view before, const std::string& now);

// A stored upload whose site took it ("uploaded" or "uploaded-with-warnings", with its own reason
// and the clients' words kept apart), once its clients that answered `was` answer `now`: the
// clients' part holds their words while one does not seed it, and the record is plainly uploaded
// once none says so and it has no warning of its own. nullopt when the stored outcome stands.
std::optional<db::FollowedClientsOutcome> followedUploadOutcome(std::string_view status, const std::string& reason,
                                                                const std::string& clientReason,
                                                                const std::vector<api::ClientInjection>& was,
                                                                const std::vector<api::ClientInjection>& now);

}  // namespace pomex::guiapp::internal
