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

namespace pomex::guiapp::internal {

// Why the clients do not seed a tracker's torrent, in each one's words; "" when they do (or took
// it and say no more yet).
std::string clientFailureWords(const std::vector<api::ClientInjection>& answers);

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
