/*
 * Works out the text the raw report prints beside each raw name. rawTextStructuredValues flattens
 * a stored stream into a key and value table, and rawTextValue then takes one raw label, its
 * display text and that table. It runs through a chain of label tests in which the first match
 * returns, handing the longer rules to the helpers above it and to the formatters. An absent key
 * reads as an empty string, and the rules lean on that to fall back to the display text. Tracks
 * listed by UniqueID in the known-file table get their own frame rate or aspect ratio.
 */
#include "darodirar/analyser/report/rawtext_values.h"

#include <vector>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/rawtext_format_texts.h"
#include "darodirar/analyser/report/structured_node.h"
#include "darodirar/analyser/known_files.h"

namespace pomex::darodirar::analyser {

namespace {

constexpr double kTenMegabits = 10000000;

// Known-file exceptions come from the one known-file table the analysis driver's overrides use.
bool isFrameRateKnownTrack(std::string_view uid) { return activeKnownFileTable()->rawFrameRateTracks.contains(uid); }
std::string knownTrackAspectRatio(std::string_view uid) {
  const auto table = activeKnownFileTable();
  auto it = table->rawAspectRatios.find(uid);
  return it == table->rawAspectRatios.end() ? std::string() : it->second;
}

std::string firstOf(std::string a, std::string_view b) { return a.empty() ? std::string(b) : a; }

std::string formatIDText(uint64_t n) { return Sprintf("%d (0x%X)", n, n); }

// The leading blank belongs to each pattern: it keeps " b/s" from matching inside " kb/s", so the
// order of the units does not matter. Other bytes are copied one by one, UTF-8 included.
std::string replaceBitRateUnits(std::string_view d) {
  struct Unit {
    std::string_view from;
    std::string_view to;
  };
  static constexpr Unit kUnits[] = {{" Mb/s", " Mbps"}, {" kb/s", " Kbps"}, {" b/s", " bps"}};
  std::string out;
  size_t i = 0;
  while (i < d.size()) {
    bool replaced = false;
    for (const Unit& unit : kUnits) {
      if (d.substr(i).starts_with(unit.from)) {
        out += unit.to;
        i += unit.from.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out.push_back(d[i++]);
  }
  return out;
}

std::string modeCode(std::string_view m, std::string_view constant, std::string_view variable) {
  if (m == "CBR" || m == "Constant") return std::string(constant);
  if (m == "VBR" || m == "Variable") return std::string(variable);
  return std::string(m);
}

// The structured format wins over the display text, and its additional features are appended
// unless the format already contains them: AAC with LC gives "AAC LC".
std::string formatStringValue(std::string_view display, const rawTextValueTable& table) {
  std::string f = firstOf(rawTextS(table, "Format"), display);
  if (f.empty()) return std::string(display);
  std::string a = rawTextS(table, "Format_AdditionalFeatures");
  if (rawTextS(table, "CodecID") == "A_EAC3") return strings::Contains(a, "JOC") ? "E-AC-3 JOC" : "E-AC-3";
  // Dep marks an AC-3 format to be printed as E-AC-3. It is cut from the features before they are
  // appended, so AC-3 with "Dep JOC" gives "E-AC-3 JOC".
  if (f == "AC-3 Dep" || (f == "AC-3" && strings::Contains(a, "Dep"))) {
    f = "E-AC-3";
    a = std::string(strings::TrimSpace(strings::ReplaceAll(a, "Dep", "")));
  }
  if (!a.empty() && !strings::Contains(f, a)) return f + " " + a;
  return f;
}

// The sources are tried in a fixed order: encoder target for a video BitRate, PCM form, derived
// form, then the display text with its units and digit grouping rewritten. The number formatted
// plainly comes last, or before the display text for Audio and Text.
std::string bitRateValue(std::string_view kind, std::string_view label, std::string_view display,
                         const rawTextValueTable& table) {
  const std::string base(strings::TrimSuffix(label, "/String"));
  const std::string v = rawTextS(table, base);
  // A target found in the encoder settings replaces the measured rate: bitrate=4000 beside a
  // BitRate of 3900000 prints 4000 Kbps.
  if (label == "BitRate/String" && kind == "Video") {
    const rawTextX264Target target = rawTextX264TargetBitRate(table);
    if (target.Found) return formatRawTextBitRate(std::to_string(roundHalfAway(target.BitsPerSecond)));
  }
  // An overall rate skips the derived forms and so keeps the display precision: 12345678 shown as
  // "12.3 Mb/s" prints 12.3 Mbps.
  if (label != "OverallBitRate/String") {
    if (kind == "Audio" && rawTextS(table, "Format") == "PCM") {
      std::string pcm = formatRawTextPCMBitRate(v);
      if (!pcm.empty()) return pcm;
    }
    std::string derived = formatRawTextDerivedBitRate(v);
    if (!derived.empty()) return derived;
  }
  const std::optional<double> number = rawTextNumber(v);
  // Exactly ten megabits prints in Kbps, where the display text "10.0 Mb/s" would have given 10.0
  // Mbps.
  if (number && *number == kTenMegabits) return "10000 Kbps";
  if (kind == "Audio" || kind == "Text") {
    std::string plain = formatRawTextBitRate(v);
    if (!plain.empty()) return plain;
  }
  std::string spelled = stripRawTextDigitGrouping(replaceBitRateUnits(display));
  if (!spelled.empty()) return spelled;
  return formatRawTextBitRate(v);
}

std::string frameRateValue(std::string_view kind, std::string_view label, std::string_view display,
                           const rawTextValueTable& table) {
  const bool main = label == "FrameRate/String";
  const std::string format = rawTextS(table, "Format");
  const std::string rate = rawTextS(table, "FrameRate");
  if (main && (format == "Ogg" || format == "Theora")) {
    if (const std::optional<double> r = rawTextNumber(rate)) return Sprintf("%.3f fps", *r);
  }
  std::string_view t = strings::TrimSuffix(display, " fps");
  t = strings::TrimSuffix(t, " FPS");
  t = strings::TrimSpace(t);
  if (!main && rawTextAVIVisual(table)) {
    if (t == "23.976") return "23.976 (23976/1000) fps";
    return std::string(t) + " fps";
  }
  const std::string e = strings::ReplaceAll(display, " FPS", " fps");
  // A rate with samples per frame keeps its tail and gets three decimals: "31.25 FPS (1536 SPF)"
  // gives 31.250 fps (1536 SPF).
  if (strings::Contains(e, " SPF)")) {
    const strings::CutResult cut = strings::Cut(e, " ");
    if (const std::optional<double> n = rawTextNumber(cut.before)) return Sprintf("%.3f %s", *n, cut.after);
  }
  if (main && kind != "Audio") {
    const std::string num = rawTextS(table, "FrameRate_Num");
    const std::string den = rawTextS(table, "FrameRate_Den");
    // A denominator of 1 is a whole rate and needs no fraction. Where none of the cases below
    // applies, control falls through to the display text, so HEVC at 30000/1001 prints a fraction
    // only if the display has one.
    if (!num.empty() && !den.empty() && den != "1") {
      if (isFrameRateKnownTrack(rawTextS(table, "UniqueID"))) return rate + " fps";
      const bool fraction = kind == "Text" || format == "MPEG-4 Visual" ||
                            (kind == "Video" && format == "AVC" && num == "30000" && den == "1001") ||
                            (num == "23976" && den == "1000") || format == "AV1";
      if (fraction) return rate + " (" + num + "/" + den + ") fps";
    }
  }
  if (main && kind == "Audio") {
    const std::optional<double> fr = rawTextNumber(rate);
    const std::optional<double> sr = rawTextNumber(rawTextS(table, "SamplingRate"));
    if (!fr || !sr) return e;
    // Guards the division and, with the test on spf, drops rates that give no sample count. 48000
    // / 31.25 gives 1536 samples per frame.
    if (*fr > 0) {
      const int64_t spf = roundHalfAway(*sr / *fr);
      if (spf > 0) return Sprintf("%.3f fps (%.0f SPF)", *fr, static_cast<double>(spf));
    }
  }
  return e;
}

// Earlier rules win: Theora, then the known-file text, then AVI, then the MP4-style codec IDs,
// then the display text. Theora does not fall back to the display text.
std::string displayAspectRatioValue(std::string_view display, const rawTextValueTable& table) {
  const std::string dar = rawTextS(table, "DisplayAspectRatio");
  if (rawTextS(table, "Format") == "Theora") return formatRawTextAspectRatio(dar);
  if (std::string known = knownTrackAspectRatio(rawTextS(table, "UniqueID")); !known.empty()) return known;
  if (!dar.empty() && rawTextAVIVisual(table)) return formatRawTextAVIAspectRatio(dar);
  if (!dar.empty()) {
    const std::string codec = strings::ToLower(rawTextS(table, "CodecID"));
    if (codec == "avc1" || codec == "avc3" || codec == "hvc1" || codec == "hev1" || codec == "mp4v" ||
        codec == "vp09") {
      std::string r = formatRawTextAspectRatio(dar);
      // A result equal to the stored number means no nicer form was found, so the display text is
      // kept. With avc1, 1.778 becomes 16:9 and replaces even a display of 1.85:1.
      if (r != dar) return r;
    }
  }
  return std::string(display);
}

std::string bitsPerPixelValue(std::string_view kind, std::string_view display, const rawTextValueTable& table) {
  if (kind != "Video") return std::string(display);
  // The nominal rate stands in for a missing one, and an encoder target overrides both. Numbers
  // that can't be read count as 0, and an empty result falls back to the display text.
  double rate = rawTextNumber(firstOf(rawTextS(table, "BitRate"), rawTextS(table, "BitRate_Nominal"))).value_or(0);
  const rawTextX264Target target = rawTextX264TargetBitRate(table);
  if (target.Found) rate = target.BitsPerSecond;
  const uint64_t w = rawTextUnsigned(rawTextS(table, "Width")).value_or(0);
  const uint64_t h = rawTextUnsigned(rawTextS(table, "Height")).value_or(0);
  const double fr = rawTextNumber(rawTextS(table, "FrameRate")).value_or(0);
  std::string v = formatBitsPerPixelFrame(w, h, rate, fr);
  return v.empty() ? std::string(display) : v;
}

std::string idPartsValue(std::string_view display, const rawTextValueTable& table) {
  const std::vector<std::string> parts = strings::Split(rawTextS(table, "OriginalSourceMedium_ID"), "-");
  std::vector<std::string> printed;
  for (const std::string& part : parts) {
    const std::optional<uint64_t> n = rawTextUnsigned(part);
    if (!n) return std::string(display);
    printed.push_back(formatIDText(*n));
  }
  return strings::Join(printed, "-");
}

}  // namespace

rawTextValueTable rawTextStructuredValues(const storedStream& stream) {
  rawTextValueTable table;
  // Canonical rows go in on the first pass and projected ones on the second. try_emplace does not
  // overwrite, so this order is what ranks them.
  for (bool projected : {false, true}) {
    for (const fieldEntry& entry : stream.Fields) {
      // Rows holding a node are trees without a scalar value, and rows not shown in structured
      // output must not influence the raw values.
      if (!entry.Options.ShowStructured || entry.Node || entry.Projected != projected) continue;
      table.try_emplace(entryKey(entry), entry.Value.Text);
    }
  }
  return table;
}

// label must be the full raw name with its /String ending; the ending is cut off where the
// structured key is needed. A label without a rule returns the display text unchanged.
std::string rawTextValue(std::string_view kind, std::string_view label, std::string_view display,
                         const rawTextValueTable& table, int64_t file_size) {
  const std::string d(display);
  auto S = [&table](std::string_view key) { return rawTextS(table, key); };

  if (label == "Title") return kind == "Audio" && d == "Audio" ? "Audio Stream" : d;
  if (label == "CodecID" || label == "Standard") return firstOf(S(label), d);
  if (label == "ID/String") {
    if (kind == "General" && S("Format") == "BDAV") return "0 (0x0)";
    const std::string format = S("Format");
    // Only a stream with neither UniqueID nor StreamOrder gets the number from the table, as 4113
    // (0x1011); a StreamOrder alone is enough to keep the display text.
    if (S("UniqueID").empty() && S("StreamOrder").empty() &&
        (format == "Theora" || format == "Vorbis" || format == "Opus")) {
      if (const std::optional<uint64_t> n = rawTextUnsigned(S("ID"))) return formatIDText(*n);
    }
    return d;
  }
  if (label == "CompleteName") return mediaNameFromPath(firstOf(S("CompleteName"), d));
  // The last file of a set names the user's folders as much as the first one does.
  if (label == "CompleteName_Last") return mediaNameFromPath(firstOf(S("CompleteName_Last"), d));
  if (label == "OriginalSourceMedium_ID/String") return idPartsValue(d, table);
  if (label == "UniqueID/String") return trimRawTextHexPadding(d);
  if (label == "Format/String") return formatStringValue(d, table);
  if (label == "Format/Info") return firstOf(rawTextFormatInfo(kind, table), d);
  if (label == "Format_Profile") return formatRawTextProfile(kind, table, d);
  if (label == "Format_Version") return d.empty() || d.starts_with("Version ") ? d : "Version " + d;
  if (label == "Format_Settings") return firstOf(formatRawTextSettings(table), d);
  if (label == "Format_Settings_BVOP/String") return firstOf(S("Format_Settings_BVOP"), d);
  if (label == "Format_Settings_Matrix/String") return firstOf(S("Format_Settings_Matrix"), d);
  if (label == "Format_Settings_GMC/String") {
    const std::string gmc = S("Format_Settings_GMC");
    return gmc.empty() ? d : gmc + " warppoint";
  }
  if (label == "Format_Settings_RefFrames/String") return strings::ReplaceAll(d, " frames", " frame");
  if (label == "Encoded_Library/String") {
    return formatRawTextEncodedLibraryForStream(firstOf(S("Encoded_Library"), d), table);
  }
  if (label == "Encoded_Application/String") {
    const std::string name = S("Encoded_Application_Name");
    const std::string version = S("Encoded_Application_Version");
    return !name.empty() && !version.empty() ? name + " " + version : d;
  }
  if (label == "Language/String") {
    const std::string language = S("Language");
    return language == "lvs" ? language : formatRawTextLanguage(language, d);
  }
  if (label == "ServiceKind/String") return firstOf(formatRawTextServiceKind(S("ServiceKind")), d);

  if (label == "BitRate/String" || label == "BitRate_Maximum/String" || label == "BitRate_Minimum/String" ||
      label == "BitRate_Nominal/String" || label == "OverallBitRate/String") {
    return bitRateValue(kind, label, d, table);
  }
  if (label == "BitRate_Mode/String" || label == "OverallBitRate_Mode/String") {
    return modeCode(firstOf(S(strings::TrimSuffix(label, "/String")), d), "CBR", "VBR");
  }
  if (label == "FrameRate_Mode/String") return modeCode(firstOf(S("FrameRate_Mode"), d), "CFR", "VFR");
  if (label == "FrameRate/String" || label == "FrameRate_Original/String") {
    return frameRateValue(kind, label, d, table);
  }

  if (label == "FileSize/String" || label == "Source_StreamSize/String") {
    return formatRawTextByteUnits(kind, d, S("ElementCount"));
  }
  if (label == "StreamSize/String") {
    const std::optional<int64_t> n = parseDecimalInt(S("StreamSize"));
    if (!n || *n < 0) return formatRawTextByteUnits(kind, d, S("ElementCount"));
    // A zero size of a Text stream has its own wording; other kinds pass through the size
    // formatter, which can lead to an empty string.
    if (kind == "Text" && *n == 0) return "0.00 Byte (0%)";
    return formatRawTextByteUnits(kind, formatStreamSize(*n, file_size), S("ElementCount"));
  }
  if (label == "Duration/String" || label == "Duration_Start/String" || label == "Duration_End/String" ||
      label == "Duration_Start2End/String" || label == "Source_Duration/String") {
    // The structured duration is in milliseconds: 5423123 prints as 1h 30mn. The display text is
    // used only if it can't be read as a number.
    if (const std::optional<double> v = rawTextNumber(S(strings::TrimSuffix(label, "/String")))) {
      return formatRawTextDuration(*v);
    }
    return d;
  }

  if (label == "Width/String" || label == "Height/String") {
    std::string_view t = strings::TrimSuffix(d, " pixels");
    // Either spelling of the unit is cut and one is put back, so the digit grouping can be removed
    // in between: "3 840 pixels" gives 3840 pixel.
    t = strings::TrimSuffix(t, " pixel");
    return strings::ReplaceAll(t, " ", "") + " pixel";
  }
  if (label == "DisplayAspectRatio/String") return displayAspectRatioValue(d, table);
  if (label == "Bits-(Pixel*Frame)") return bitsPerPixelValue(kind, d, table);
  if (label == "ScanType/String") return firstOf(S("ScanType"), d);
  if (label == "BitDepth/String" || label == "BitDepth_Detected/String") return strings::ReplaceAll(d, " bits", " bit");
  if (label == "ChromaSubsampling/String") {
    const std::string p = S("ChromaSubsampling_Position");
    return !p.empty() && !strings::Contains(d, p) ? d + " (" + p + ")" : d;
  }
  if (label == "colour_primaries") {
    return S("colour_primaries") == "SMPTE 170M" || d == "SMPTE 170M" ? "BT.601 NTSC" : d;
  }
  if (label == "matrix_coefficients") {
    return S("matrix_coefficients") == "SMPTE 170M" || d == "SMPTE 170M" ? "BT.601" : d;
  }
  // The second name is cut to 32 characters, as the raw names are; written in full it would not
  // match.
  if (label == "transfer_characteristics" || label == "transfer_characteristics_Origina") {
    return strings::ReplaceAll(d, "BT.2020 10-bit", "BT.2020 (10-bit)");
  }
  if (label == "HDR_Format/String") return formatRawTextHDR(d, table);

  if (label == "Channel(s)/String" || label == "Channel(s)_Original/String") {
    return strings::ReplaceAll(d, " channels", " channel");
  }
  if (label == "ChannelLayout") {
    const std::string l = S("ChannelLayout");
    if (l.empty()) return d;
    // The six characters of "C L R " are swapped for "L R C ", so "C L R Ls Rs LFE" becomes "L R C
    // Ls Rs LFE".
    if (kind == "Audio" && S("Format") == "Opus" && l.starts_with("C L R ")) return "L R C " + l.substr(6);
    return l;
  }
  if (label == "BedChannelCount") {
    const std::string count = S("BedChannelCount");
    return count.empty() ? d : count + " channel";
  }
  if (label == "SamplingRate/String") return strings::ReplaceAll(d, " kHz", " KHz");
  return d;
}

}  // namespace pomex::darodirar::analyser
