// The DVD part of a program-stream analysis: whether the file is a title or menu VOB of a
// VIDEO_TS folder, and the DVD rules run on what the program-stream parser measured in it.
#pragma once

#include <string_view>
#include <vector>

#include "darodirar/analyser/container_info.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

enum class dvdVOBKind { None, Title, Menu };

// Title for VTS_nn_m.VOB (m 1 to 9), Menu for VIDEO_TS.VOB and VTS_nn_0.VOB, inside VIDEO_TS.
dvdVOBKind dvdVOBKindOf(std::string_view path);
// The parser's DVD flag is set for either kind, its menu flag for a menu VOB.
inline bool dvdVOBParseFlag(dvdVOBKind kind) { return kind != dvdVOBKind::None; }
inline bool dvdMenuVOBParseFlag(dvdVOBKind kind) { return kind == dvdVOBKind::Menu; }

// After a successful parse: the title or menu rules on the streams, and the payload duration
// in place of the parser's when above 0. Nothing for an ordinary program stream.
void applyDVDVOBRules(dvdVOBKind kind, std::vector<Stream>& streams, ContainerInfo& info);

}  // namespace pomex::darodirar::analyser
