/*
 * Tells title VOBs from menu VOBs by path and gathers the VOBs of a title set. The two tests look
 * at the path alone and want the parent folder to be named VIDEO_TS, in upper or lower case;
 * dvdTitleSetVOBs opens the folder on disk and does not ask for that name. It returns an empty set
 * when the file name is no title VOB or the folder or set does not open.
 */
#include "darodirar/analyser/dvd_title_set.h"

#include <filesystem>
#include <optional>

#include "base/strings.h"
#include "dvdvideo/videots/folder.h"
#include "dvdvideo/videots/names.h"
#include "dvdvideo/videots/vob_set.h"

namespace pomex::darodirar::analyser {

namespace {

namespace videots = dvdvideo::videots;

constexpr std::string_view kVideoTSFolder = "VIDEO_TS";

// The VOB a file name (any case) names, if any.
std::optional<videots::ParsedName> parsedVOBName(const std::filesystem::path& p) {
  // Upper-cased first, so vts_01_1.vob is read as VTS_01_1.VOB.
  std::optional<videots::ParsedName> n = videots::ParseName(strings::ToUpper(p.filename().string()));
  if (!n || n->Kind != videots::FileKind::VOB) return std::nullopt;
  return n;
}

bool inVideoTS(const std::filesystem::path& p) {
  return strings::EqualFold(p.parent_path().filename().string(), kVideoTSFolder);
}

}  // namespace

bool isDVDTitleVOBPath(std::string_view path) {
  const std::filesystem::path p(path);
  const std::optional<videots::ParsedName> n = parsedVOBName(p);
  return inVideoTS(p) && n && n->TitleSet >= 1 && n->Part >= 1;
}

bool isDVDMenuVOBPath(std::string_view path) {
  const std::filesystem::path p(path);
  const std::optional<videots::ParsedName> n = parsedVOBName(p);
  // Part 0 marks a menu; the title set number is not asked for.
  return inVideoTS(p) && n && n->Part == 0;
}

dvdTitleSet dvdTitleSetVOBs(std::string_view path) {
  const std::filesystem::path p(path);
  const std::optional<videots::ParsedName> self = parsedVOBName(p);
  if (!self || self->TitleSet < 1 || self->Part < 1) return {};
  const std::filesystem::path folder = p.parent_path();
  auto dir = videots::Folder::Open(folder.empty() ? "." : folder.string());
  if (!dir) return {};
  auto set = videots::VOBSet::OpenTitle(*dir, self->TitleSet);
  if (!set) return {};
  dvdTitleSet out;
  // A bare file name gives bare names back, so the paths stay relative to the working folder.
  for (const std::string& name : set->Names()) out.paths.push_back((folder.empty() ? name : (folder / name).string()));
  out.totalSize = set->Size();
  return out;
}

}  // namespace pomex::darodirar::analyser
