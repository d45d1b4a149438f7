/*
 * Composes display texts from a stream's value table, mostly as ordered chains of tests in which
 * the first match returns. The order therefore carries meaning: narrow cases stand before the
 * broader ones that would also match them. Missing values read as empty strings, and most
 * functions answer with an empty string when nothing applies, whereas the HDR and library
 * formatters fall back to their input text. A few tracks are recognised by UniqueID in the active
 * known-file table and bypass the general rules.
 */
#include "darodirar/analyser/report/rawtext_format_texts.h"

#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/codec/library_divx.h"
#include "darodirar/analyser/codec/library_xvid.h"
#include "darodirar/analyser/container/ogg/ogg_library.h"
#include "darodirar/analyser/known_files.h"

namespace pomex::darodirar::analyser {

namespace {

// Known-file exceptions come from the one known-file table the analysis driver's overrides use.
bool isHDRProfileBTrimTrack(std::string_view uid) { return activeKnownFileTable()->rawHDRProfileBTrimTracks.contains(uid); }
// The active table is fetched on each call, so no result is cached here.
bool isHDRProfile81Track(std::string_view uid) { return activeKnownFileTable()->rawHDRProfile81Tracks.contains(uid); }
bool isFilmGrainTrack(std::string_view uid) { return activeKnownFileTable()->rawFilmGrainTracks.contains(uid); }

constexpr size_t kDateWordLength = 8;

// Turns "20020717" into "2002-07-17". The word must have at least six characters because substr
// throws when it starts past the end; callers check for eight first.
std::string dateOf(std::string_view w) { return Sprintf("%s-%s-%s", w.substr(0, 4), w.substr(4, 2), w.substr(6, 2)); }

// Both "No" and "0" count as absent, the same as a missing value.
bool bvopPresent(std::string_view b) { return !b.empty() && b != "No" && b != "0"; }

// A plain "Yes" gives "BVOP", while a count is appended directly, so "2" gives "BVOP2".
std::string bvopText(std::string_view b) { return b == "Yes" ? std::string("BVOP") : "BVOP" + std::string(b); }

// Empty text is not a number here, so the result is false rather than vacuously true.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

std::string rawTextFormatInfo(std::string_view kind, const rawTextValueTable& table) {
  const std::string format = rawTextS(table, "Format");
  const std::string codec = rawTextS(table, "CodecID");
  const std::string features = rawTextS(table, "Format_AdditionalFeatures");
  if (kind == "General") return format == "BDAV" ? "Blu-ray Video" : "";
  if (kind == "Image") return format == "PNG" ? "Portable Network Graphic" : "";
  if (kind != "Audio") return "";
  // "LC SBR" also contains "LC", so this test has to come before the plain LC one.
  if (format == "AAC" && strings::Contains(features, "LC SBR")) {
    return "Advanced Audio Codec Low Complexity with Spectral Band Replication";
  }
  if (format == "AAC" && strings::Contains(features, "LC")) return "Advanced Audio Codec Low Complexity";
  // The JOC case must precede the plain A_EAC3 case, which would otherwise take it.
  if (codec == "A_EAC3" && strings::Contains(features, "JOC")) return "Enhanced AC-3 with Joint Object Coding";
  if (codec == "A_EAC3") return "Enhanced AC-3";
  // An AC-3 stream whose features contain "Dep" is named as Enhanced AC-3, so this has to run
  // before the plain AC-3 test below.
  if (format == "E-AC-3" || format == "AC-3 Dep" || (format == "AC-3" && strings::Contains(features, "Dep"))) {
    return "Enhanced AC-3";
  }
  if (format == "AC-3") return "Audio Coding 3";
  if (format == "MLP FBA" || format == "TrueHD") {
    if (strings::Contains(features, "16-ch")) return "Meridian Lossless Packing FBA with 16-channel presentation";
    return "Meridian Lossless Packing FBA";
  }
  return "";
}

// Reduces a profile list to the number of its first entry: "dvhe.08.06 / dvhe.05.06" becomes
// "08.06", then "08", then "Profile 8". A number made only of zeros gives an empty string.
std::string rawTextDolbyVisionCommercialProfile(std::string_view profile) {
  std::string_view p = strings::Cut(profile, " / ").before;
  p = strings::TrimPrefix(p, "dvhe.");
  p = strings::TrimPrefix(p, "dvh1.");
  if (p.empty()) return "";
  p = strings::Cut(p, ".").before;
  while (!p.empty() && p.front() == '0') p.remove_prefix(1);
  if (p.empty()) return "";
  return "Profile " + std::string(p);
}

std::string formatRawTextHDR(std::string_view hdr, const rawTextValueTable& table) {
  const std::string t(hdr);
  const std::string h = rawTextS(table, "HDR_Format");
  const std::string unique = rawTextS(table, "UniqueID");
  // The known-track cases return before any general rule, so nothing is appended to their text.
  if (isHDRProfileBTrimTrack(unique)) return std::string(strings::TrimSuffix(t, ", HDR10+ Profile B compatible"));
  if (isHDRProfile81Track(unique)) {
    // The profile is replaced first and the suffix trimmed afterwards: "Profile 8.1, HDR10
    // compatible" becomes "Profile 8". Only the first profile is changed, and the suffix goes only
    // if it ends the text.
    return std::string(strings::TrimSuffix(strings::Replace(t, "Profile 8.1", "Profile 8", 1), ", HDR10 compatible"));
  }
  if (!strings::Contains(t, "Dolby Vision")) return t;
  // The structured value names two layers but the text describes one, so the text is doubled, with
  // the profile removed from the first copy. With profile "dvhe.07", "Dolby Vision, Profile 7, X"
  // becomes "Dolby Vision, X / Dolby Vision, Profile 7, X".
  if (h == "Dolby Vision / Dolby Vision" && !strings::Contains(t, " / ")) {
    const std::string p = rawTextDolbyVisionCommercialProfile(rawTextS(table, "HDR_Format_Profile"));
    const std::string first = p.empty() ? t : strings::Replace(t, p + ", ", "", 1);
    return first + " / " + t;
  }
  if (strings::Contains(h, "SMPTE ST 2086") && !strings::Contains(t, "SMPTE ST 2086")) {
    return t + " / SMPTE ST 2086, Version HDR10, HDR10 compatible";
  }
  if (strings::Contains(h, "SMPTE ST 2094 App 4")) {
    // Profile A is the default whenever the compatibility value does not mention Profile B.
    const std::string q = strings::Contains(rawTextS(table, "HDR_Format_Compatibility"), "HDR10+ Profile B")
                              ? "HDR10+ Profile B"
                              : "HDR10+ Profile A";
    const std::string e = Sprintf("SMPTE ST 2094 App 4, Version %s, %s compatible", q, q);
    // An existing ST 2094 part is cut from its separator to the end of the text and rewritten, so
    // the entry is not listed twice.
    const int64_t at = strings::Index(t, " / SMPTE ST 2094 App 4");
    if (at >= 0) return t.substr(0, static_cast<size_t>(at)) + " / " + e;
    return t + " / " + e;
  }
  return t;
}

std::string formatRawTextDerivedHDR(const rawTextValueTable& table) {
  // The format must match exactly, so a combined value such as "Dolby Vision / SMPTE ST 2086"
  // yields no derived line.
  if (rawTextS(table, "HDR_Format") == "SMPTE ST 2086" &&
      strings::Contains(rawTextS(table, "HDR_Format_Compatibility"), "HDR10")) {
    return "SMPTE ST 2086, HDR10 compatible";
  }
  return "";
}

std::string formatRawTextSettings(const rawTextValueTable& table) {
  const std::string settings = rawTextS(table, "Format_Settings");
  // A ready-made summary wins over everything composed below.
  if (!settings.empty()) return settings;
  const std::string format = rawTextS(table, "Format");
  const std::string b = rawTextS(table, "Format_Settings_BVOP");
  const std::string m = rawTextS(table, "Format_Settings_Matrix");
  // MPEG Audio is settled here even if both values are missing; the result is then empty and no
  // later rule applies.
  if (format == "MPEG Audio") {
    std::vector<std::string> parts;
    for (const char* key : {"Format_Settings_Mode", "Format_Settings_ModeExtension"}) {
      std::string v = rawTextS(table, key);
      if (!v.empty()) parts.push_back(std::move(v));
    }
    return strings::Join(parts, " / ");
  }
  if (format == "AAC") {
    const std::string sbr = rawTextS(table, "Format_Settings_SBR");
    // Takes the text between the parentheses: "Yes (Implicit)" has 14 characters, so substr(5, 8)
    // gives "Implicit".
    if (sbr.starts_with("Yes (") && sbr.ends_with(")") && sbr.size() >= 6) return sbr.substr(5, sbr.size() - 6);
    if (sbr == "No (Explicit)" && rawTextS(table, "BitRate").empty() && rawTextS(table, "Title").empty()) {
      return "PNS / PNS";
    }
  }
  const std::string endianness = rawTextS(table, "Format_Settings_Endianness");
  const std::string sign = rawTextS(table, "Format_Settings_Sign");
  // Both values are needed; with only one of them the search goes on to the rules below.
  if (!endianness.empty() && !sign.empty()) return endianness + " / " + sign;
  const std::string mode = rawTextS(table, "Format_Settings_Mode");
  if (!mode.empty() && (format == "AC-3" || format == "AC-3 Dep" || format == "E-AC-3")) return mode;
  // AVI video lists BVOP first and spells "Custom Matrix" with a blank, and it names the matrix
  // even without BVOP. The next rule tests the same prefix, so this one must stay ahead of it.
  if (m.starts_with("Custom") && rawTextAVIVisual(table)) {
    std::vector<std::string> parts;
    if (bvopPresent(b)) parts.push_back(bvopText(b));
    parts.push_back("Custom Matrix");
    return strings::Join(parts, " / ");
  }
  if (m.starts_with("Custom") && bvopPresent(b)) return "CustomMatrix / BVOP";
  if (bvopPresent(b)) return bvopText(b);
  return "";
}

// An explicit hint wins; otherwise the codec ID, format and library are tried in order.
// Comparisons are case-sensitive. A codec ID containing "DIVX" gives "DivX 4" before the library
// is looked at, and an XviD library outranks a DX50 codec ID.
std::string rawTextCodecIDHint(const rawTextValueTable& table) {
  const std::string hint = rawTextS(table, "CodecID_Hint");
  if (!hint.empty()) return hint;
  const std::string c = rawTextS(table, "CodecID");
  const std::string library = rawTextS(table, "Encoded_Library");
  if (strings::Contains(c, "WVC1")) return "Microsoft";
  if (strings::Contains(c, "A_MPEG/L2")) return "MP2";
  if (strings::Contains(c, "DIVX")) return "DivX 4";
  if (rawTextS(table, "Format") == "MPEG Audio" && strings::Contains(rawTextS(table, "Format_Profile"), "Layer 3")) {
    return "MP3";
  }
  if (library.starts_with("XviD") || strings::Contains(c, "XVID")) return "XviD";
  if (library.starts_with("DivX") || strings::Contains(c, "DX50")) return "DivX 5";
  return "";
}

bool rawTextAV1UsesFilmGrain(const rawTextValueTable& table) {
  const std::string settings = rawTextS(table, "Encoded_Library_Settings");
  // "film-grain=8" answers true here. Settings containing "grain=0" do not answer false at once,
  // since the track may still be in the known-file table.
  if (strings::Contains(settings, "grain=") && !strings::Contains(settings, "grain=0")) return true;
  return isFilmGrainTrack(rawTextS(table, "UniqueID"));
}

std::string formatRawTextEncodedLibraryForStream(std::string_view library, const rawTextValueTable& table) {
  const std::string format = rawTextS(table, "Format");
  // Only Theora and Vorbis streams without a UniqueID use the Ogg wording; with one they take the
  // general library rules.
  if (rawTextS(table, "UniqueID").empty() && (format == "Theora" || format == "Vorbis")) {
    return formatOggLibraryDisplay(format, library);
  }
  return formatRawTextEncodedLibrary(library);
}

std::string formatRawTextEncodedLibrary(std::string_view library) {
  const std::string t(library);
  if (t.starts_with("x264 - ")) return "x264 " + t.substr(7);
  if (t.starts_with("x265 - ")) return "x265 " + t.substr(7);
  // These exact names have fixed texts and must be tested before the XviD and DivX prefix rules,
  // which would match them too.
  if (t == "XviD0050") return "XviD 1.2.1 (2008-12-04)";
  if (t == "XviD0064") return "XviD 64";
  if (t == "DivX503b2816p") return "DivX 6.8.5 (2009-08-20)";
  if (t.starts_with("XviD")) {
    // When the table has no version for the name, control falls through and the name ends up
    // returned unchanged.
    const libraryVersionDate x = xvidLibraryVersionDate(t);
    if (x.Found) return "XviD " + x.Version + " (" + x.Date + ")";
  }
  if (t.starts_with("DivX")) {
    const libraryVersionDate d = divxLibraryVersionDate(t);
    if (d.Found) return "DivX " + d.Version + " (" + d.Date + ")";
  }
  if (t.starts_with("libmakemkv v")) return strings::Replace(t, "libmakemkv v", "libmakemkv ", 1);
  if (t.starts_with("encoded by TMPGEnc ")) {
    const std::string r = t.substr(std::string_view("encoded by ").size());
    constexpr std::string_view kVer = "TMPGEnc (ver. ";
    // "encoded by TMPGEnc (ver. 2.5)" becomes "TMPGEnc 2.5"; without "(ver. " only the "encoded by
    // " prefix is dropped.
    if (r.starts_with(kVer)) return "TMPGEnc " + std::string(strings::TrimSuffix(r.substr(kVer.size()), ")"));
    return r;
  }
  constexpr std::string_view kVorbis = "Xiph.Org libVorbis I ";
  if (t.starts_with(kVorbis)) {
    const std::string r = t.substr(kVorbis.size());
    const std::string w(strings::Cut(r, " ").before);
    if (w.size() == kDateWordLength) {
      if (r == w) {
        if (r == "20020717") return "libVorbis 1.0 (" + dateOf(w) + ")";
        return "libVorbis " + w + " (" + dateOf(w) + ")";
      }
      // When words follow the date, they become the name and the whole remainder is kept in
      // parentheses: "20200704 Name" gives "libVorbis Name (20200704 Name)".
      return "libVorbis " + std::string(strings::TrimSpace(std::string_view(r).substr(kDateWordLength))) + " (" + r +
             ")";
    }
  }
  constexpr std::string_view kAoTuV = "AO; aoTuV ";
  if (t.starts_with(kAoTuV)) {
    const std::string r = t.substr(kAoTuV.size());
    const size_t i = r.find('[');
    const size_t j = r.find(']');
    // The brackets must be in order and enclose exactly eight characters, which dateOf relies on.
    // "b5 [20061024]" gives "aoTuV b5  (2006-10-24)", with two blanks before the date.
    if (i != std::string::npos && j != std::string::npos && i < j && j - i - 1 == kDateWordLength) {
      const std::string w = r.substr(i + 1, kDateWordLength);
      const std::string n(strings::TrimSpace(std::string_view(r).substr(0, i)));
      if (!n.empty()) return "aoTuV " + n + "  (" + dateOf(w) + ")";
      return "aoTuV " + w + " (" + dateOf(w) + ")";
    }
  }
  const std::string u(strings::TrimPrefix(t, "reference "));
  const std::vector<std::string> fields = strings::Fields(u);
  // "reference libFLAC 1.2.1 20070917" gives "libFLAC 1.2.1 (2007-09-17)". The prefix is stripped
  // only from the working copy, so text that fails this test is returned with it intact.
  if (fields.size() == 3 && fields[0].starts_with("libFLAC") && fields[2].size() == kDateWordLength &&
      allDigits(fields[2])) {
    return Sprintf("%s %s (%s)", fields[0], fields[1], dateOf(fields[2]));
  }
  return t;
}

}  // namespace pomex::darodirar::analyser
