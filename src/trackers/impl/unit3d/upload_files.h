// The parts of a UNIT3D upload that live in files: the DarodIrar or BDInfo report text, the
// torrent ("torrent") and the NFO ("nfo"), and the multipart body that carries them.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/logger.h"
#include "api/prepared_metadata.h"
#include "base/error.h"
#include "trackers/adapter.h"
#include "trackers/impl/commonhttp/forms.h"

namespace pomex::trackers::impl::unit3d {

struct unit3DMediaTexts {
  std::string darodirar;
  std::string bdinfo;  // exactly one of the two is set
};

// The BDInfo summary of a disc release, else the DarodIrar text; an empty DarodIrar fails.
Result<unit3DMediaTexts> loadUnit3DMedia(std::string_view dbPath, api::Logger& log, const api::PreparedMetadata& meta);
// The whole file; "" for a blank path.
Result<std::string> readTextFile(std::string_view path);

// The first existing ".torrent" of TorrentPath, ClientTorrentPath and SourcePath, else the
// release torrent in the working folder.
Result<std::string> resolveTorrentPath(std::string_view dbPath, api::Logger& log, const api::PreparedMetadata& meta);
// <working folder>/<folder name>.torrent under the tmp root.
Result<std::string> torrentPathFromTemp(std::string_view tmpRoot, const api::PreparedMetadata& meta);
// The scene NFO when it exists, else the working folder's first ".nfo" file by name; "" for none.
std::string resolveNFOPath(std::string_view dbPath, const api::PreparedMetadata& meta);
// An existing entry that is not a folder.
bool existsFile(std::string_view path);

// The file parts of the upload: "torrent" and, when there is one, "nfo" (read when sent, each
// with its path's base name as file name).
Result<std::vector<commonhttp::FileField>> buildUnit3DUploadFiles(api::Logger& log, const UploadRequest& req);

}  // namespace pomex::trackers::impl::unit3d
