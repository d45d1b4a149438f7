// The dynamic-range mark of a release: Blu-ray summary, else report, else the name's tags.
#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "metadata/media_details.h"

namespace pomex::metadata {
namespace {

// Empty parts are dropped before joining, so a missing mark leaves no stray blank, and all parts
// empty gives "".
std::string joinHDRParts(std::initializer_list<std::string_view> parts) {
  std::vector<std::string> out;
  for (auto p : parts) {
    if (!p.empty()) out.emplace_back(p);
  }
  return strings::Join(out, " ");
}

// Needs a non-empty bd.Video, which hdrFromMedia checks first. Dolby Vision is read from the
// second video entry: "HDR10" followed by "Dolby Vision" gives "DV HDR".
std::string blurayHDR(const discparse::BDInfo& bd) {
  const std::string& first = bd.Video.front().HDRDV;
  std::string word = strings::Contains(first, "HDR10+") ? "HDR10+" : first == "HDR10" ? "HDR" : "";
  bool dv = bd.Video.size() >= 2 && bd.Video[1].HDRDV == "Dolby Vision";
  return joinHDRParts({dv ? "DV" : "", word});
}

std::string reportHDR(const darodIrarTrack& v) {
  std::string primaries = strings::ToUpper(trackString(v, {"colour_primaries", "colour_primaries_Original"}));
  std::string hdrFormat = trackString(v, {"HDR_Format"});
  std::string hdrFormatString = trackString(v, {"HDR_Format_String"});
  // Three empty fields still join to two blanks, hence the TrimSpace before the emptiness test
  // below.
  std::string text = strings::Join(
      std::vector<std::string>{trackString(v, {"HDR_Format_Compatibility"}), hdrFormatString, hdrFormat}, " ");
  std::string f = strings::ToUpper(text);
  // HDR10+ is tested first because that text also contains "HDR10".
  std::string word = strings::Contains(f, "HDR10+")                                             ? "HDR10+"
                     : strings::Contains(f, "HDR10") || strings::Contains(f, "SMPTE ST 2094") ? "HDR"
                                                                                              : "";
  if (strings::Contains(f, "HLG")) word = joinHDRParts({word, "HLG"});
  std::string transfer =
      strings::ToUpper(trackString(v, {"transfer_characteristics", "transfer_characteristics_Original"}));
  // With no HDR format given at all, BT.2020 primaries plus a PQ transfer are enough for HDR.
  if ((primaries == "BT.2020" || primaries == "REC.2020") && strings::TrimSpace(text).empty() &&
      strings::Contains(transfer, "PQ")) {
    word = "HDR";
  }
  // An HLG transfer replaces the word found so far, so "HDR HLG" becomes "HLG"; DV is still put in
  // front.
  if (strings::Contains(transfer, "HLG")) word = "HLG";
  if (word != "HLG" && strings::Contains(transfer, "BT.2020 (10-BIT)")) word = "WCG";
  bool dv = strings::Contains(hdrFormat, "Dolby Vision") || strings::Contains(hdrFormatString, "Dolby Vision");
  return joinHDRParts({dv ? "DV" : "", word});
}

}  // namespace

// The result does not depend on tag order: {"HDR", "DV"} and {"DV", "HDR"} both give "DV HDR".
std::string normalizeFilenameHDRTokens(const std::vector<std::string>& tags) {
  bool dv = false, hlg = false;
  std::string word;
  for (const auto& raw : tags) {
    std::string t = strings::ToUpper(strings::TrimSpace(raw));
    if (t == "DV" || t == "DOVI" || t == "DOLBY VISION") {
      dv = true;
    } else if (t == "HDR10+" || t == "HDR+" || t == "HDR10PLUS") {
      word = "HDR10+";
    } else if (t == "HDR" || t == "HDR10") {
      // Keeps an earlier HDR10+ from being lowered to HDR.
      if (word.empty()) word = "HDR";
    } else if (t == "HLG") {
      hlg = true;
    }
  }
  return joinHDRParts({dv ? "DV" : "", word, hlg ? "HLG" : ""});
}

std::string filenameHDRFromMeta(const api::PreparedMetadata& meta) {
  std::string mark = normalizeFilenameHDRTokens(ParseReleaseInfo(meta.SourcePath).HDR);
  if (!mark.empty()) return mark;
  return normalizeFilenameHDRTokens(meta.Release.HDR);
}

std::string hdrFromMedia(const std::vector<darodIrarTrack>& tracks, const discparse::BDInfo* bd,
                         const api::PreparedMetadata& meta) {
  // Once the summary lists video, the report tracks are not consulted; an empty mark goes straight
  // to the name.
  if (bd && !bd->Video.empty()) {
    std::string mark = blurayHDR(*bd);
    return mark.empty() ? filenameHDRFromMeta(meta) : mark;
  }
  auto video = splitDarodIrarTracks(tracks).Video;
  // The first video track alone decides; an empty mark falls through to the name.
  if (!video.empty()) {
    std::string mark = reportHDR(video.front());
    if (!mark.empty()) return mark;
  }
  return filenameHDRFromMeta(meta);
}

}  // namespace pomex::metadata
