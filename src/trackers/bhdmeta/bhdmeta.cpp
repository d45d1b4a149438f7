/*
 * Turns release metadata into BHD's fixed source and type names. Type tries the rules in turn:
 * Blu-ray discs by size, DVDs by the parsed size text, remuxes by source, and everything else by
 * resolution, with "Other" when nothing fits. SearchType passes through Type's result except for
 * DVD discs. Text is trimmed and compared without regard to case, and the functions keep no state.
 */
#include "trackers/bhdmeta/bhdmeta.h"

#include <array>
#include <cstdint>

#include "base/format.h"
#include "base/strings.h"

namespace pomex::trackers::bhdmeta {

namespace {
// Blu-ray disc classes in units of 2^30 bytes; a size at or past the last is the last.
constexpr std::array<int64_t, 4> kDiscClassesGiB = {25, 50, 66, 100};
constexpr int64_t kGiB = int64_t{1} << 30;

std::string upperTrim(std::string_view s) { return strings::ToUpper(strings::TrimSpace(s)); }
bool sameFold(std::string_view a, std::string_view b) {
  return strings::EqualFold(strings::TrimSpace(a), strings::TrimSpace(b));
}
// A value of only spaces counts as empty, so b is used; the result is trimmed either way.
std::string firstNonEmpty(std::string_view a, std::string_view b) {
  std::string_view ta = strings::TrimSpace(a);
  return std::string(ta.empty() ? strings::TrimSpace(b) : ta);
}

// Picks the smallest class strictly above the size: 49 GiB gives 50, and exactly 25 GiB also gives
// 50. An unknown size, zero or below, gets the largest class. The loop needs the classes in
// ascending order.
int64_t discClass(int64_t size) {
  if (size <= 0) return kDiscClassesGiB.back();
  for (int64_t c : kDiscClassesGiB) {
    if (size < c * kGiB) return c;
  }
  return kDiscClassesGiB.back();
}
}  // namespace

std::optional<std::string> Source(std::string_view source) {
  std::string s = upperTrim(source);
  if (isDVDSource(s)) return "DVD";
  if (s == "WEB" || s == "WEBDL" || s == "WEB-DL" || s == "WEBRIP") return "WEB";
  if (s == "HDTV" || s == "UHDTV") return "HDTV";
  if (isHDDVDSource(s)) return "HD-DVD";
  if (s == "BLURAY" || s == "BLU-RAY") return "Blu-ray";
  return std::nullopt;
}

bool isDVDSource(std::string_view source) {
  std::string s = upperTrim(source);
  return s == "DVD" || s == "PAL" || s == "NTSC" || s == "PAL DVD" || s == "NTSC DVD";
}

bool isHDDVDSource(std::string_view source) {
  std::string s = upperTrim(source);
  return s == "HDDVD" || s == "HD DVD" || s == "HD-DVD";
}

std::string normalizeResolution(std::string_view resolution) {
  return strings::ToLower(strings::TrimSpace(resolution));
}

std::string Type(const api::PreparedMetadata& meta) {
  const bool uhd = sameFold(meta.UHD, "UHD");
  if (sameFold(meta.DiscType, "BDMV")) {
    int64_t c = discClass(meta.SourceSize);
    // The smallest class is named BD even for UHD discs: 20 GiB gives "BD 25", 60 GiB gives "UHD
    // 66".
    if (uhd) return c == 25 ? Sprintf("BD %d", c) : Sprintf("UHD %d", c);
    // Without the UHD flag, classes 66 and 100 have no name, so a disc of unknown size also ends
    // as "Other".
    return c == 25 || c == 50 ? Sprintf("BD %d", c) : std::string("Other");
  }
  if (sameFold(meta.DiscType, "DVD")) {
    std::string size = upperTrim(meta.Release.Size);
    if (strings::Contains(size, "DVD5")) return "DVD 5";
    if (strings::Contains(size, "DVD9")) return "DVD 9";
    return "Other";
  }
  // The explicit type wins over the one parsed from the release name; the source below follows the
  // same rule.
  std::string type = firstNonEmpty(meta.Type, meta.Release.Type);
  if (strings::EqualFold(type, "REMUX")) {
    std::string source = firstNonEmpty(meta.Source, meta.Release.Source);
    // Must come before the UHD check, or an HD-DVD remux flagged UHD would be called "UHD Remux".
    if (isHDDVDSource(source)) return "Other";
    if (uhd) return "UHD Remux";
    if (isDVDSource(source)) return "DVD Remux";
    if (strings::EqualFold(source, "BluRay") || strings::EqualFold(source, "Blu-ray")) return "BD Remux";
    return "Other";
  }
  std::string res = normalizeResolution(meta.Release.Resolution);
  // The match is exact, so "576i" gives "Other" although IsSD accepts it.
  for (std::string_view known : {"480p", "540p", "576p", "720p", "1080i", "1080p", "2160p"}) {
    if (res == known) return res;
  }
  return "Other";
}

std::optional<std::string> SearchType(const api::PreparedMetadata& meta) {
  if (sameFold(meta.DiscType, "DVD")) return std::nullopt;
  return Type(meta);
}

bool IsSD(const api::PreparedMetadata& meta) {
  std::string res = normalizeResolution(meta.Release.Resolution);
  return strings::Contains(res, "480") || strings::Contains(res, "540") || strings::Contains(res, "576");
}

}  // namespace pomex::trackers::bhdmeta
