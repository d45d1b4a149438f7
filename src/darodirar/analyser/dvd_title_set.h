// DVD-Video file names: title and menu VOBs inside a VIDEO_TS folder, and the VOB files of the
// title set a title VOB belongs to.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pomex::darodirar::analyser {

// VTS_nn_m.VOB, m 1 to 9, any case, inside a VIDEO_TS folder.
bool isDVDTitleVOBPath(std::string_view path);
// VIDEO_TS.VOB or VTS_nn_0.VOB, any case, inside a VIDEO_TS folder.
bool isDVDMenuVOBPath(std::string_view path);

struct dvdTitleSet {
  std::vector<std::string> paths;  // VTS_nn_1.VOB onward, in number order
  int64_t totalSize = 0;
};
dvdTitleSet dvdTitleSetVOBs(std::string_view path);

}  // namespace pomex::darodirar::analyser
