// DVD-Video files by name: title and menu VOBs inside a VIDEO_TS folder, the title VOBs of a
// title set, the backup copy of a title-set IFO, and the parts of a DVD stream's "ID". Folders
// are read through the VIDEO_TS reader: names match without regard to case, links are never
// followed, and every failure gives the empty result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::darodirar::analyser {

// The largest backup IFO read; real ones are well under 1 MiB.
inline constexpr int64_t kDVDBackupMaxBytes = 16 * 1024 * 1024;

// The folder holding the file is named VIDEO_TS (any case).
bool isDVDVideoTSPath(std::string_view path);
// VTS_nn_m.VOB, m 1 to 9, any case, inside a VIDEO_TS folder.
bool isDVDTitleVOBPath(std::string_view path);
// VIDEO_TS.VOB or VTS_nn_0.VOB, any case, inside a VIDEO_TS folder.
bool isDVDMenuVOBPath(std::string_view path);

struct dvdTitleSet {
  std::vector<std::string> paths;  // the title VOBs in number order, as the folder spells them
  int64_t totalSize = 0;
};
// The title VOBs of the title set that path (a VOB or the IFO) belongs to. Names differing only
// in case are all listed; links, folders and gaps in the numbering are left out.
dvdTitleSet dvdTitleSetVOBs(std::string_view path);
// m of a name ending in _m.VOB, else 0.
int dvdVOBIndex(std::string_view path);
// The whole matching .BUP of a title-set IFO when it is a title-set information file of a
// plausible size; the first name in byte order alone decides.
std::optional<std::vector<uint8_t>> dvdMatchingBackupData(std::string_view ifoPath);

struct dvdNamedFile {
  std::string name;  // as the folder spells it
  std::string bytes;
};
// The .BUP beside an .IFO (manager or title set), whatever it holds, up to kDVDBackupMaxBytes;
// none without one or when it cannot be read.
std::optional<dvdNamedFile> dvdBackupCopy(std::string_view infoPath);

struct dvdStreamIdentity {
  int64_t streamID = 0;
  int64_t substreamID = 0;
  bool hasSubstream = false;
  bool ok = false;
};
// "189-128" (or "189 (0xBD)-128 (0x80)") to 189, 128; "224" to 224 without substream.
dvdStreamIdentity dvdPayloadStreamIdentity(std::string_view id);
// The substream number of a "189-" identifier.
std::optional<int64_t> dvdPrivateSubstreamID(std::string_view id);

}  // namespace pomex::darodirar::analyser
