// The reply of a UNIT3D upload: {"success", "message", "data"}, where "data" is the new
// torrent's id or its download address.
#pragma once

#include <string>
#include <string_view>

#include "api/results.h"
#include "base/error.h"

namespace pomex::trackers::impl::unit3d {

struct unit3dUploadResponse {
  bool Success = false;
  std::string Message;
  std::string Data;
};

// Other members are ignored and null leaves a member unset; a member of another JSON type, or
// a reply that is no object, is an error.
Result<unit3dUploadResponse> decodeUnit3DUploadResponse(std::string_view body);
// decodeUnit3DUploadResponse, but an object whose "success" is false is a refusal however its
// other members are typed (its field errors may stand under "data"): a reply with only its kind
// of success read. The body is parsed once, and only the members read are built.
Result<unit3dUploadResponse> readUnit3DUploadReply(std::string_view body);

// Id, download address and page address of the new torrent; Tracker and TorrentPath stay empty.
api::UploadedTorrent parseUnit3DUploadArtifact(std::string_view baseURL, std::string_view data);
// The numeric id in a data text or address; "" for none.
std::string extractUnit3DTorrentID(std::string_view text);
// The digits before the first "/" and "." ("12345.abc" is "12345"); "" unless all digits.
std::string extractLeadingNumericToken(std::string_view text);

}  // namespace pomex::trackers::impl::unit3d
