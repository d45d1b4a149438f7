// The audio description of a release: format, settings mark, channels and object mark of its
// primary audio stream.
#include <regex>

#include <nlohmann/json.hpp>

#include "base/strings.h"
#include "base/format.h"
#include "metadata/media_details.h"

namespace pomex::metadata {
namespace {

std::string lowerTrim(std::string_view s) { return strings::ToLower(strings::TrimSpace(s)); }

std::string audioTitle(const darodIrarTrack& t) {
  return trackString(t, {"Title", "title", "Title_String", "Title_String2", "Title_String3"});
}

// Reads the first run of digits anywhere in the field, so "2 / 3" gives 2. A field without digits
// gives nullopt, which keeps a missing number apart from a real 0.
std::optional<int64_t> trackFirstInt(const darodIrarTrack& t, std::string_view key) {
  std::string v = trackString(t, {key});
  size_t i = v.find_first_of("0123456789");
  if (i == std::string::npos) return std::nullopt;
  int64_t n = 0;
  for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10 + (v[i] - '0');
  return n;
}

// Tracks without a number in the field are passed over, and on equal numbers the earlier track
// stays. Null means that no track had a number, which lets the caller try another field.
const darodIrarTrack* lowestTrackByNumericField(const std::vector<const darodIrarTrack*>& ts, std::string_view key) {
  const darodIrarTrack* best = nullptr;
  int64_t bestN = 0;
  for (const auto* t : ts) {
    auto n = trackFirstInt(*t, key);
    if (!n) continue;
    if (!best || *n < bestN) {
      best = t;
      bestN = *n;
    }
  }
  return best;
}

// Prefers tracks whose title does not mark them as commentary or compatibility audio, then takes
// the lowest StreamOrder, then the lowest ID, then the first in the list. The pointer leads into
// the given vector, which has to outlive it.
const darodIrarTrack* selectPrimaryAudioTrack(const std::vector<darodIrarTrack>& audio) {
  if (audio.empty()) return nullptr;
  std::vector<const darodIrarTrack*> cands;
  for (const auto& t : audio) {
    if (!isCommentaryOrCompatibilityAudioValue(audioTitle(t))) cands.push_back(&t);
  }
  // When the titles rule out every track, all of them are candidates again, so a list that is not
  // empty still yields a track.
  if (cands.empty()) {
    for (const auto& t : audio) cands.push_back(&t);
  }
  if (const auto* t = lowestTrackByNumericField(cands, "StreamOrder")) return t;
  if (const auto* t = lowestTrackByNumericField(cands, "ID")) return t;
  return cands.front();
}

// One needle found in the text is enough to give the row's name.
struct nameRow {
  std::vector<std::string_view> needles;
  std::string_view name;
};

// The first row that matches wins, so a longer name must stand above one it contains: "dolby
// digital plus" below "dolby digital" would come out as DD.
std::string firstContaining(std::string_view text, const std::vector<nameRow>& rows) {
  for (const auto& r : rows) {
    for (auto n : r.needles) {
      if (strings::Contains(text, n)) return std::string(r.name);
    }
  }
  return "";
}

std::string normalizeAudioFormatSettings(std::string_view settings) {
  return strings::EqualFold(strings::TrimSpace(settings), "Dolby Surround EX") ? "EX" : "";
}

// Refines a DTS name by the track's extra features; other names pass through. "XLL X" is tested
// before "XLL" because it contains it. Plain DTS with "XLL" becomes DTS-HD MA, while a name that
// is already more exact, such as DTS-HD HRA, is kept.
std::string applyDTSAudioAdditional(std::string_view name, std::string_view features) {
  if (!strings::HasPrefix(strings::ToUpper(strings::TrimSpace(name)), "DTS")) return std::string(name);
  std::string f = strings::ToUpper(strings::TrimSpace(features));
  if (strings::Contains(f, "XLL X")) return "DTS:X";
  if (strings::Contains(f, "XLL") && strings::EqualFold(name, "DTS")) return "DTS-HD MA";
  if (f == "ES" && strings::EqualFold(name, "DTS")) return "DTS-ES";
  return std::string(name);
}

// One hint in the features, the format or the speaker layout is enough. The layout counts because
// words for height speakers, such as "tfl", do not occur in a flat layout.
bool isAtmosAudio(std::string_view features, std::string_view format, std::string_view layout) {
  std::string f = strings::ToLower(features), fm = strings::ToLower(format), l = strings::ToLower(layout);
  return strings::Contains(f, "joc") || strings::Contains(f, "atmos") || strings::Contains(f, "16-ch") ||
         strings::Contains(fm, "atmos") || strings::Contains(fm, "16-ch") || strings::Contains(l, "top") ||
         strings::Contains(l, "height") || strings::Contains(l, "tfl");
}

bool isDTSXAudio(std::string_view features, std::string_view format) {
  std::string f = strings::ToLower(features), fm = strings::ToLower(format);
  // The last clause accepts a bare X at the end of the features, but only together with a DTS
  // format, since the letter alone says nothing.
  return strings::Contains(f, "dts:x") || strings::Contains(f, "xll x") || strings::Contains(fm, "dts:x") ||
         (strings::Contains(fm, "dts") && strings::HasSuffix(strings::TrimSpace(f), "x"));
}

int64_t parseLeadingInt(std::string_view s) {
  int64_t n = 0;
  for (size_t i = 0; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = n * 10 + (s[i] - '0');
  return n;
}

// Takes the first word that starts with a number above 0: "8 / 6" gives 8 and "Object Based 8"
// also gives 8. A result of 0 means that no count was found.
int64_t firstNumericToken(std::string_view s) {
  for (const auto& w : strings::Fields(s)) {
    if (int64_t n = parseLeadingInt(w); n > 0) return n;
  }
  return parseLeadingInt(s);
}

struct atmosLayoutCounts {
  int main = 0, lfe = 0, height = 0;
};

// Sorts the words of a layout into three counts. "L R C LFE Ls Rs Tfl Tfr" gives main 5, lfe 1 and
// height 2, shown by the caller as 5.1.2.
atmosLayoutCounts parseAtmosLayout(std::string_view layout) {
  static const std::vector<std::string_view> heightTokens = {"TFC", "TFL", "TFR", "TBL", "TBR", "TBC", "VHC",
                                                             "VHL", "VHR", "CH",  "LH",  "RH",  "CHR", "LHR",
                                                             "RHR", "TSL", "TSR", "TLS", "TRS"};
  atmosLayoutCounts c;
  for (const auto& w : strings::Fields(strings::ToUpper(layout))) {
    // Bass channels are taken out first, so that they count neither as height nor as main
    // speakers.
    if (strings::Contains(w, "LFE")) {
      ++c.lfe;
      continue;
    }
    bool h = false;
    for (auto t : heightTokens) h = h || strings::Contains(w, t);
    if (h) {
      ++c.height;
    } else {
      ++c.main;
    }
  }
  return c;
}

// Used when no layout is known: above two channels, one is taken to be the bass channel, so 6
// gives "5.1" and 8 gives "7.1".
std::string fallbackChannelCount(int64_t n) {
  switch (n) {
    case 1: return "1.0";
    case 2: return "2.0";
    default: return Sprintf("%d.1", n - 1);
  }
}

// The count n includes the bass channels, so they are subtracted: 6 with one LFE gives "5.1", 10
// with two gives "8.2". Without LFE the count stands as it is, and 2 gives "2.0".
std::string parseChannelLayout(int64_t n, std::string_view layout) {
  std::string up = strings::ToUpper(layout);
  int64_t lfe = 0;
  for (size_t p = up.find("LFE"); p != std::string::npos; p = up.find("LFE", p + 3)) ++lfe;
  if (lfe >= 2) return Sprintf("%d.%d", n - lfe, lfe);
  // An object layout need not name its LFE, so from 8 channels up one is assumed: 8 gives "7.1".
  if (lfe == 1 || (strings::Contains(strings::ToLower(layout), "object") && n > 7)) return Sprintf("%d.1", n - 1);
  if (n > 2 && strings::Contains(up, "MONO")) return "1.0";
  return Sprintf("%d.0", n);
}

// Empty parts vanish and runs of blanks shrink to one, so callers can pass optional parts without
// checking them.
std::string joinAudioWords(std::initializer_list<std::string_view> words) {
  std::vector<std::string> out;
  for (auto w : words) {
    auto parts = strings::Fields(w);
    if (!parts.empty()) out.push_back(strings::Join(parts, " "));
  }
  return strings::Join(out, " ");
}

}  // namespace

// Looks for the short name from the surest source to the weakest: known commercial names, exact
// Format values, the MPEG layer, parts of the raw name, and last the codec id. A name no table
// knows is returned as the analyser wrote it; an empty result means that nothing was found at all.
std::string normalizeAudioFormat(const darodIrarTrack& track) {
  std::string commercial = trackString(track, {"Format_Commercial", "Format_Commercial_IfAny"});
  std::string format = trackString(track, {"Format", "Format_String"});
  if (!commercial.empty()) {
    std::string n = firstContaining(strings::ToLower(commercial), {{{"dts-hd master audio"}, "DTS-HD MA"},
                                                                   {{"dts-hd high"}, "DTS-HD HRA"},
                                                                   {{"dts-es"}, "DTS-ES"},
                                                                   {{"dolby digital plus"}, "DD+"},
                                                                   {{"dolby truehd"}, "TrueHD"},
                                                                   {{"dolby digital"}, "DD"},
                                                                   {{"free lossless audio codec"}, "FLAC"}});
    if (!n.empty()) return n;
  }
  // These keys must equal the whole lower-cased Format, so "E-AC-3" gives DD+ and cannot be caught
  // by the "ac-3" key.
  std::string f = lowerTrim(format);
  static const std::vector<std::pair<std::vector<std::string_view>, std::string_view>> exact = {
      {{"aac", "aac lc"}, "AAC"},
      {{"dts", "dts audio"}, "DTS"},
      {{"pcm", "lpcm audio"}, "LPCM"},
      {{"ac-3", "dolby digital audio"}, "DD"},
      {{"flac"}, "FLAC"},
      {{"opus"}, "Opus"},
      {{"vorbis"}, "VORBIS"},
      {{"a_eac3", "e-ac-3", "enhanced ac-3", "dolby digital plus", "dolby digital plus audio"}, "DD+"},
      {{"mlp fba", "dolby truehd audio"}, "TrueHD"},
      {{"dts:x master audio"}, "DTS:X"},
      {{"dts-hd master audio"}, "DTS-HD MA"},
      {{"dts-hd high-res audio"}, "DTS-HD HRA"},
  };
  for (const auto& [keys, name] : exact) {
    for (auto k : keys) {
      if (f == k) return std::string(name);
    }
  }
  // The format is the same for both layers, so the profile has to decide; without a layer in it
  // the search goes on below.
  if (f == "mpeg audio") {
    std::string prof = strings::ToLower(trackString(track, {"Format_Profile", "Format_Profile_String"}));
    if (strings::Contains(prof, "layer 2")) return "MP2";
    if (strings::Contains(prof, "layer 3")) return "MP3";
  }
  std::string raw(strings::TrimSpace(!strings::TrimSpace(commercial).empty() ? commercial : format));
  std::string rawLower = strings::ToLower(raw);
  // The codec id is asked only when the name is empty or just says "audio"; any other name ends
  // the search here, known or not.
  if (!raw.empty() && rawLower != "audio") {
    std::string n = firstContaining(rawLower, {{{"dts:x"}, "DTS:X"},
                                               {{"dolby digital plus"}, "DD+"},
                                               {{"dolby digital"}, "DD"},
                                               {{"mlp fba", "truehd"}, "TrueHD"},
                                               {{"dts-hd master"}, "DTS-HD MA"},
                                               {{"dts-hd high"}, "DTS-HD HRA"},
                                               {{"dts-es"}, "DTS-ES"},
                                               {{"dts"}, "DTS"},
                                               {{"aac"}, "AAC"},
                                               {{"flac"}, "FLAC"},
                                               {{"opus"}, "Opus"},
                                               {{"vorbis"}, "VORBIS"},
                                               {{"lpcm", "pcm"}, "LPCM"},
                                               {{"mp3"}, "MP3"}});
    return n.empty() ? raw : n;
  }
  std::string id = strings::ToLower(trackString(track, {"CodecID", "CodecID_Compatible"}));
  // "eac3" stands before "ac3" because it contains it: the id A_EAC3 must give DD+ and not DD.
  std::string n = firstContaining(id, {{{"eac3", "e-ac-3"}, "DD+"},
                                       {{"ac3", "ac-3"}, "DD"},
                                       {{"truehd"}, "TrueHD"},
                                       {{"dts"}, "DTS"},
                                       {{"aac"}, "AAC"},
                                       {{"flac"}, "FLAC"},
                                       {{"opus"}, "Opus"},
                                       {{"vorbis"}, "VORBIS"},
                                       {{"mp3", "mpeg/l3"}, "MP3"},
                                       {{"mp2", "mpeg/l2"}, "MP2"},
                                       {{"lpcm", "pcm"}, "LPCM"}});
  return n.empty() ? raw : n;
}

// Turns a channel count and a speaker layout into a text such as "5.1" or "5.1.2". An empty result
// means the count is missing or holds no number, and audioFromMedia then shows "Unknown".
std::string determineChannelCount(std::string_view channels, std::string_view layout, std::string_view features,
                                  std::string_view format) {
  std::string_view ch = strings::TrimSpace(channels);
  if (ch.empty()) return "";
  std::string_view lay = strings::TrimSpace(layout);
  int64_t n = firstNumericToken(ch);
  if (n == 0) return "";
  if (isAtmosAudio(features, strings::ToLower(format), lay)) {
    if (lay.empty()) return fallbackChannelCount(n);
    auto c = parseAtmosLayout(lay);
    // With height speakers the numbers come from the layout words alone. An Atmos track whose
    // layout lists none goes on to the plain count, so 8 channels with one LFE give "7.1".
    if (c.height > 0) {
      return c.lfe > 0 ? Sprintf("%d.%d.%d", c.main, c.lfe, c.height) : Sprintf("%d.0.%d", c.main, c.height);
    }
  }
  if (lay.empty()) return fallbackChannelCount(n);
  return parseChannelLayout(n, lay);
}

// Builds the description from the disc report if it lists audio, else from the primary track. In
// the second case the steps depend on order: the name is refined first, and the Atmos and DTS:X
// checks then look at the refined name so that no mark appears twice.
audioDetails audioFromMedia(const std::vector<darodIrarTrack>& tracks, const discparse::BDInfo* bd,
                            const api::PreparedMetadata& meta) {
  audioDetails out;
  if (bd && !bd->Audio.empty()) {
    const auto& a = bd->Audio.front();
    // The codec is wrapped as a track so that normalizeAudioFormat serves both sources with the
    // same tables.
    darodIrarTrack t = json::Value::object();
    t["Format_Commercial"] = a.Codec;
    t["Format"] = a.Codec;
    std::string name(strings::TrimSpace(normalizeAudioFormat(t)));
    std::string ch(strings::TrimSpace(a.Channels));
    if (ch.empty()) ch = "Unknown";
    std::string object =
        !a.Atmos.empty() && !strings::Contains(strings::ToLower(name), "atmos") ? "Atmos" : "";
    out.Description = joinAudioWords({name, ch, object});
    out.Channels = ch;
    return out;
  }
  // The primary pointer leads into this local vector, so it must live until the end of the
  // function.
  auto audio = splitDarodIrarTracks(tracks).Audio;
  const darodIrarTrack* primary = selectPrimaryAudioTrack(audio);
  if (!primary) return out;
  std::string title = strings::ToLower(audioTitle(*primary));
  std::string name = normalizeAudioFormat(*primary);
  std::string features = trackString(
      *primary, {"Format_AdditionalFeatures", "Format_AdditionalFeatures_String", "Format_AdditionalFeatures_Original"});
  std::string settings = normalizeAudioFormatSettings(trackString(*primary, {"Format_Settings", "Format_Settings_Mode"}));
  name = applyDTSAudioAdditional(name, features);
  std::string channels = determineChannelCount(
      trackString(*primary, {"Channels_Original", "Channels", "Channel_s_", "Channel_s__Original"}),
      trackString(*primary, {"ChannelLayout", "ChannelLayout_Original", "ChannelPositions", "ChannelPositions_Original"}),
      features, trackString(*primary, {"Format", "Format_String"}));
  if (channels.empty()) channels = "Unknown";
  std::string lowerName = strings::ToLower(name);
  std::string object;
  if (isAtmosAudio(features, lowerName, trackString(*primary, {"ChannelLayout", "ChannelPositions"})) &&
      !strings::Contains(lowerName, "atmos")) {
    object = "Atmos";
  }
  std::string shown = name;
  if (isDTSXAudio(features, lowerName) && !strings::Contains(lowerName, "dts:x")) {
    // Plain DTS is replaced, while a fuller name keeps its own words: DTS-HD MA with the features
    // "X" becomes "DTS-HD MA DTS:X".
    shown = strings::EqualFold(name, "DTS") ? "DTS:X" : std::string(strings::TrimSpace(name + " DTS:X"));
  }
  // Plain Dolby Digital ends at 5.1, so a 7.1 track must be the Plus form.
  if (strings::EqualFold(shown, "DD") && channels == "7.1") shown = "DD+";
  // The EX mark is shown with 5.1 only.
  if (channels != "5.1") settings.clear();
  if (object.empty() && strings::Contains(title, "auro3d")) object = "Auro3D";
  // Looks at all audio tracks, since the primary one was picked to avoid commentary.
  for (const auto& t : audio) {
    if (strings::Contains(strings::ToLower(audioTitle(t)), "commentary")) out.Commentary = true;
  }
  std::string prefix = strings::TrimSpace(meta.DiscType).empty() ? audioLanguagePrefix(audio, meta) : "";
  out.Description = joinAudioWords({prefix, shown, settings, channels, object});
  out.Channels = channels;
  return out;
}

}  // namespace pomex::metadata
