// The file names of a VIDEO_TS folder, upper case as matched: the manager's VIDEO_TS.IFO,
// .BUP and .VOB, and per title set nn (1 to 99) VTS_nn_0.IFO, .BUP, the menu VOB VTS_nn_0.VOB
// and the title VOBs VTS_nn_1.VOB to VTS_nn_9.VOB.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pomex::dvdvideo::videots {

inline constexpr int kMaxTitleSet = 99;
inline constexpr int kMaxTitleVOBPart = 9;

enum class FileKind { IFO, BUP, VOB };

// What an upper-cased name is: the title set (0 for the manager) and, for a VOB, its part
// (0 for a menu VOB). nullopt for any other name, VTS_00_0.IFO and VTS_100_0.IFO included.
struct ParsedName {
  FileKind Kind = FileKind::IFO;
  int TitleSet = 0;
  int Part = 0;
};
std::optional<ParsedName> ParseName(std::string_view upper);

// titleSet 0 names the manager's files.
std::string IFOName(int titleSet);
std::string BUPName(int titleSet);
std::string MenuVOBName(int titleSet);
// VTS_nn_p.VOB, p 1 to 9.
std::string TitleVOBName(int titleSet, int part);

}  // namespace pomex::dvdvideo::videots
