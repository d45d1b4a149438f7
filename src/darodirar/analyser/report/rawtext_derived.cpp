/*
 * Builds the derived raw text fields of one stream by walking a fixed list of steps over its
 * structured values. Each step reads values by key, formats them and appends a label and text to
 * one result vector, so the order of the statements is the order of the output. A missing value
 * reads as empty text and an empty result is not appended, which lets most steps run without
 * checking first. A label can be appended twice; the caller keeps the first one that is still
 * free, so earlier steps take precedence over later ones.
 */
#include "darodirar/analyser/report/rawtext_derived.h"

#include <string>

#include "base/format.h"
#include "base/strings.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/language.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/rawtext_format_texts.h"
#include "darodirar/analyser/known_files.h"

namespace pomex::darodirar::analyser {

namespace {

// Known streams whose store method no stored field carries, from the one known-file table.
std::string knownTrackStoreMethod(std::string_view uid) {
  const auto table = activeKnownFileTable();
  // An unknown stream id gives an empty string, which the caller's add step then drops.
  auto it = table->rawStoreMethods.find(uid);
  return it == table->rawStoreMethods.end() ? std::string() : it->second;
}

// Keys whose value is shown unchanged under the same label.
constexpr std::string_view kCopiedTags[] = {
    "Title",       "Cover",         "Cover_Description", "Cover_Type",         "Cover_Mime",
    "Description", "Released_Date", "Recorded_Date",     "EncodedBy",          "Genre",
    "Performer",   "ContentType",   "Copyright",         "OriginalSourceForm", "Synopsis",
    "Comment",
};

// Any other mode, including an empty one, passes through unchanged.
std::string modeAbbreviation(const std::string& m) {
  if (m == "Constant") return "CBR";
  if (m == "Variable") return "VBR";
  return m;
}

// Empty input stays empty, so a missing value never turns into a lone unit such as " pixel".
std::string withSuffix(const std::string& v, std::string_view suffix) {
  return v.empty() ? std::string() : v + std::string(suffix);
}

}  // namespace

std::vector<rawTextDerivedField> rawTextStructuredDerivations(std::string_view kind, const rawTextValueTable& table,
                                                              int64_t file_size) {
  std::vector<rawTextDerivedField> out;
  auto S = [&table](std::string_view key) { return rawTextS(table, key); };
  // The single place where empty values are filtered out; every field goes through it.
  auto add = [&out](std::string_view label, std::string value) {
    if (!value.empty()) out.push_back({std::string(label), std::move(value)});
  };
  const bool video = kind == "Video";
  const bool image = kind == "Image";
  const bool audio = kind == "Audio";
  const bool general = kind == "General";

  add("MuxingMode", S("MuxingMode"));
  {
    const std::string v = S("Format_Version");
    // "2" becomes "Version 2", while a value that already has the prefix is kept. The empty case
    // is tested so that no bare "Version " appears.
    add("Format_Version", v.empty() || v.starts_with("Version ") ? v : "Version " + v);
  }
  add("Format/Info", rawTextFormatInfo(kind, table));
  add("Format_Commercial_IfAny", S("Format_Commercial_IfAny"));
  add("Format_Profile", formatRawTextProfile(kind, table, S("Format_Profile")));
  add("Format_Settings", formatRawTextSettings(table));
  add("Format_Settings_Floor", S("Format_Settings_Floor"));
  {
    const std::string slices = S("Format_Settings_SliceCount");
    // A single slice is not worth a field; "4" gives "4 slice per frame". The label is the first
    // 32 characters of the full "/String" name, the longest length used in this function, and the
    // same cut applies to the original aspect ratio and original transfer labels below. Spelling
    // them out would give a different label.
    if (slices != "1") add("Format_Settings_SliceCount/Strin", withSuffix(slices, " slice per frame"));
  }
  add("BitRate_Mode/String", modeAbbreviation(S("BitRate_Mode")));
  // PCM audio has its own bit rate formatter; every other stream shares the general one.
  if (audio && S("Format") == "PCM") {
    add("BitRate/String", formatRawTextPCMBitRate(S("BitRate")));
  } else {
    add("BitRate/String", formatRawTextDerivedBitRate(S("BitRate")));
  }
  add("BitRate_Nominal/String", formatRawTextDerivedBitRate(S("BitRate_Nominal")));
  add("BitRate_Maximum/String", formatRawTextDerivedBitRate(S("BitRate_Maximum")));
  add("BitRate_Minimum/String", formatRawTextDerivedBitRate(S("BitRate_Minimum")));
  add("OverallBitRate_Maximum/String", formatRawTextDerivedBitRate(S("OverallBitRate_Maximum")));
  // The General stream gets no duration fields from here, and further down no stream size either.
  if (!general) {
    if (const std::optional<double> d = rawTextNumber(S("Duration"))) add("Duration/String", formatRawTextDuration(*d));
    if (const std::optional<double> d = rawTextNumber(S("Source_Duration"))) {
      add("Source_Duration/String", formatRawTextDuration(*d));
    }
  }
  if (video || image) {
    add("Width/String", withSuffix(S("Width"), " pixel"));
    add("Height/String", withSuffix(S("Height"), " pixel"));
  }
  if (image) add("ChromaSubsampling", S("ChromaSubsampling"));
  if (audio) {
    const std::string rate = S("FrameRate");
    const std::string spf = S("SamplesPerFrame");
    // Both parts are needed for the audio form: 46.875 with 1024 samples gives "46.875 fps (1024
    // SPF)".
    if (!rate.empty() && !spf.empty()) {
      if (const std::optional<double> r = rawTextNumber(rate))
        add("FrameRate/String", Sprintf("%.3f fps (%s SPF)", *r, spf));
    }
  }
  {
    const std::string original = S("FrameRate_Original");
    // AVI video spells this one rate with its ratio. The test is on the exact stored text, so
    // "23.9760" would take the plain branch.
    if (rawTextAVIVisual(table) && original == "23.976") {
      add("FrameRate_Original/String", "23.976 (23976/1000) fps");
    } else {
      add("FrameRate_Original/String", withSuffix(original, " fps"));
    }
  }
  if (const std::string dar = S("DisplayAspectRatio"); !dar.empty()) {
    add("DisplayAspectRatio/String", formatRawTextAspectRatio(dar));
  }
  if (const std::string dar = S("DisplayAspectRatio_Original"); !dar.empty()) {
    add("DisplayAspectRatio_Original/Stri", formatRawTextAspectRatio(dar));
  }
  add("ColorSpace", S("ColorSpace"));
  add("Channel(s)/String", withSuffix(S("Channels"), " channel"));
  add("ChannelLayout", S("ChannelLayout"));
  add("Channel(s)_Original/String", withSuffix(S("Channels_Original"), " channel"));
  add("ChannelLayout_Original", S("ChannelLayout_Original"));
  add("BitDepth/String", withSuffix(S("BitDepth"), " bit"));
  // The detected depth is shown only when its text differs from the declared one.
  if (S("BitDepth_Detected") != S("BitDepth"))
    add("BitDepth_Detected/String", withSuffix(S("BitDepth_Detected"), " bit"));
  add("Compression_Mode/String", S("Compression_Mode"));
  add("Format_Compression", S("Format_Compression"));
  add("ScanOrder/String", S("ScanOrder"));
  {
    // Three sources in falling priority: the stored method, the one implied by MBAFF, then the
    // known-file table by unique id. Each is consulted only while the result is still empty.
    std::string method = S("ScanType_StoreMethod");
    if (method.empty() && S("ScanType") == "MBAFF") method = "InterleavedFields";
    if (method.empty()) method = knownTrackStoreMethod(S("UniqueID"));
    add("ScanType_StoreMethod/String", method);
  }
  if (S("ActiveFormatDescription") == "10") add("ActiveFormatDescription/String", "Letterbox 16:9 image");
  add("Standard", S("Standard"));
  add("MultiView_Count", S("MultiView_Count"));
  add("MultiView_Layout", S("MultiView_Layout"));
  // A stored value is used as it is. Otherwise only video computes one, from the bit rate or, when
  // that is missing, the nominal rate; inputs that are missing or unreadable go in as 0.
  if (std::string bpp = S("Bits-(Pixel*Frame)"); !bpp.empty()) {
    add("Bits-(Pixel*Frame)", bpp);
  } else if (video) {
    const uint64_t w = rawTextUnsigned(S("Width")).value_or(0);
    const uint64_t h = rawTextUnsigned(S("Height")).value_or(0);
    std::string rate_text = S("BitRate");
    if (rate_text.empty()) rate_text = S("BitRate_Nominal");
    const double rate = rawTextNumber(rate_text).value_or(0);
    const double fr = rawTextNumber(S("FrameRate")).value_or(0);
    add("Bits-(Pixel*Frame)", formatBitsPerPixelFrame(w, h, rate, fr));
  }
  add("Video_Delay/String", formatRawTextDelay(S("Video_Delay")));
  if (!general) {
    // The size has to be a whole decimal integer; anything else leaves the field out. The file
    // size is passed along so the formatter can relate the two.
    if (const std::optional<int64_t> size = parseDecimalInt(S("StreamSize"))) {
      add("StreamSize/String", formatRawTextByteUnits(kind, formatStreamSize(*size, file_size), S("ElementCount")));
    }
  }
  add("Encoded_Library_Settings", S("Encoded_Library_Settings"));
  // Without a library text there is nothing to spell (the Ogg form would name a bare library).
  if (const std::string library = S("Encoded_Library"); !library.empty()) {
    add("Encoded_Library/String", formatRawTextEncodedLibraryForStream(library, table));
  }
  for (std::string_view key : {"matrix_coefficients", "colour_range", "colour_primaries", "transfer_characteristics"}) {
    add(key, S(key));
  }
  add("transfer_characteristics_Origina", S("transfer_characteristics_Original"));
  add("MasteringDisplay_ColorPrimaries", S("MasteringDisplay_ColorPrimaries"));
  add("MasteringDisplay_Luminance", S("MasteringDisplay_Luminance"));
  add("MaxCLL/String", withSuffix(S("MaxCLL"), " cd/m2"));
  add("MaxFALL/String", withSuffix(S("MaxFALL"), " cd/m2"));
  add("TimeCode_FirstFrame", S("TimeCode_FirstFrame"));
  add("TimeCode_Source", S("TimeCode_Source"));
  add("Format_Settings_GOP", S("Format_Settings_GOP"));
  add("Gop_OpenClosed/String", S("Gop_OpenClosed"));
  add("Gop_OpenClosed_FirstFrame/String", S("Gop_OpenClosed_FirstFrame"));
  if (const std::string alignment = S("Alignment"); !alignment.empty())
    add("Alignment/String", "Alignment_" + alignment);
  if (const std::optional<double> seconds = rawTextNumber(S("Interleave_Duration"))) {
    // The stored value is in seconds: 0.042 with "1" in Interleave_VideoFrames gives "42 ms (1
    // video frames)".
    std::string v = Sprintf("%.0f ms", *seconds * 1000);
    if (const std::string frames = S("Interleave_VideoFrames"); !frames.empty()) v += " (" + frames + " video frames)";
    add("Interleave_Duration/String", v);
  }
  if (const std::optional<double> seconds = rawTextNumber(S("Interleave_Preload"))) {
    add("Interleave_Preload/String", Sprintf("%.0f ms", *seconds * 1000));
  }
  add("CodecID/Hint", rawTextCodecIDHint(table));
  add("Type/String", S("Type"));
  if (const std::string language = S("Language"); !language.empty()) {
    add("Language/String", formatRawTextLanguage(language, formatLanguage(language)));
  }
  for (std::string_view key : kCopiedTags) add(key, S(key));
  add("OverallBitRate_Mode/String", modeAbbreviation(S("OverallBitRate_Mode")));
  // These come after the general Format/Info and Format_Settings steps, so they act as fallbacks:
  // if those steps produced text, the vector holds both and the earlier entry comes first.
  if (video && S("Format") == "AV1") {
    add("Format/Info", "AOMedia Video 1");
    if (rawTextAV1UsesFilmGrain(table)) add("Format_Settings", "Film Grain Synthesis");
  }
  // The formatter reads the whole table, so the guard keeps it from running for video without an
  // HDR format.
  if (video && !S("HDR_Format").empty()) add("HDR_Format/String", formatRawTextDerivedHDR(table));
  return out;
}

}  // namespace pomex::darodirar::analyser
