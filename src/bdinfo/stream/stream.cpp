/*
 * Turns a stream's numeric coding type and the facts gathered on it into the words the reports
 * print. One lookup maps the type to three names, and the ForInfo functions override some of them
 * when an audio stream's mode or extensions call for it. The video setters translate declared
 * codes into the height and frame rate fields that the video description reads, so they have to
 * run before it. An audio description also describes the embedded core stream, and cloning copies
 * that core while other shared data stays shared.
 */
#include "bdinfo/stream/stream.h"

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>

#include "bdinfo/lang/lang.h"

namespace pomex::bdinfo {

namespace {

struct codecNames {
  const char* name;
  const char* alt;
  const char* shortName;
};

// A code without a case yields "UNKNOWN" three times, so the pointers are never null and callers
// can build strings from them unchecked. They point to literals, which outlive the returned
// struct.
codecNames namesOf(uint8_t t) {
  switch (t) {
    case 0x01:
      return {"MPEG-1 Video", "MPEG-1", "MPEG-1"};
    case 0x02:
      return {"MPEG-2 Video", "MPEG-2", "MPEG-2"};
    case 0x03:
      return {"MPEG-1 Audio", "MP1", "MP1"};
    case 0x04:
      return {"MPEG-2 Audio", "MP2", "MP2"};
    case 0x0F:
      return {"MPEG-2 AAC Audio", "MPEG-2 AAC", "MPEG-2 AAC"};
    case 0x11:
      return {"MPEG-4 AAC Audio", "MPEG-4 AAC", "MPEG-4 AAC"};
    case 0x1B:
      return {"MPEG-4 AVC Video", "AVC", "AVC"};
    case 0x20:
      return {"MPEG-4 MVC Video", "MVC", "MVC"};
    case 0x24:
      return {"MPEG-H HEVC Video", "HEVC", "HEVC"};
    case 0x80:
      return {"LPCM Audio", "LPCM", "LPCM"};
    case 0x81:
      return {"Dolby Digital Audio", "DD AC3", "AC3"};
    case 0x82:
      return {"DTS Audio", "DTS", "DTS"};
    case 0x83:
      return {"Dolby TrueHD Audio", "Dolby TrueHD", "TrueHD"};
    case 0x84:
      return {"Dolby Digital Plus Audio", "DD AC3+", "AC3+"};
    case 0x85:
      return {"DTS-HD High-Res Audio", "DTS-HD Hi-Res", "DTS-HD HR"};
    case 0x86:
      return {"DTS-HD Master Audio", "DTS-HD Master", "DTS-HD MA"};
    case 0x90:
      return {"Presentation Graphics", "PGS", "PGS"};
    case 0x91:
      return {"Interactive Graphics", "IGS", "IGS"};
    case 0x92:
      return {"Subtitle", "SUB", "SUB"};
    case 0xA1:
      return {"Dolby Digital Plus Audio", "DD AC3+", "AC3+"};
    case 0xA2:
      return {"DTS Express", "DTS Express", "DTS Express"};
    case 0xEA:
      return {"VC-1 Video", "VC-1", "VC-1"};
    default:
      return {"UNKNOWN", "UNKNOWN", "UNKNOWN"};
  }
}

// Output is cut at 255 characters, which is ample for the short numeric pieces formatted here.
// Arguments go through C varargs, so their types must match the format exactly.
template <class... Args>
std::string sprintf(const char* fmt, Args... args) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Removes one trailing separator at most. The size test comes first because the subtraction is
// unsigned and would wrap on a shorter string.
void trimSlash(std::string& s) {
  if (s.size() >= 3 && s.compare(s.size() - 3, 3, " / ") == 0) s.resize(s.size() - 3);
}

// Names match whole and case-sensitively. A height speaker missing from this set would be counted
// as a main channel by ImmersiveChannelDescription.
const std::set<std::string, std::less<>>& heightChannels() {
  static const std::set<std::string, std::less<>> names{"Ch",  "Lh",  "Oh",  "Rh",  "Tc",  "Chr", "Lhr", "Lhs",
                                                        "Rhr", "Rhs", "Tbc", "Tbl", "Tbr", "Tfc", "Tfl", "Tfr",
                                                        "Tls", "Trs", "Tsl", "Tsr", "Vhc", "Vhl", "Vhr"};
  return names;
}

}  // namespace

bool IsVideoStreamType(uint8_t t) { return t == 0x01 || t == 0x02 || t == 0x1B || t == 0x20 || t == 0x24 || t == 0xEA; }
// The range takes in LPCM through DTS-HD Master Audio; the two secondary audio codes lie outside
// it and are tested separately.
bool IsAudioStreamType(uint8_t t) {
  return t == 0x03 || t == 0x04 || t == 0x0F || t == 0x11 || (t >= 0x80 && t <= 0x86) || t == 0xA1 || t == 0xA2;
}
bool IsGraphicsStreamType(uint8_t t) { return t == 0x90 || t == 0x91; }
bool IsTextStreamType(uint8_t t) { return t == 0x92; }

std::string Stream::CodecName() const { return namesOf(StreamType).name; }
std::string Stream::CodecAltName() const { return namesOf(StreamType).alt; }
std::string Stream::CodecShortName() const { return namesOf(StreamType).shortName; }
std::string Stream::String() const { return CodecShortName() + " (" + std::to_string(PID) + ")"; }

// Sets the code and the display name together so they stay in step. A code the language table
// doesn't know serves as its own name.
void Stream::SetLanguageCode(std::string code) {
  languageCode_ = std::move(code);
  auto name = bdinfo::LanguageName(languageCode_);
  LanguageName = name ? std::string(*name) : languageCode_;
}

// Keeps the raw code and derives height and scan type from it. A code without a case leaves both
// at their earlier values, and Width is not touched here.
void VideoStream::SetVideoFormat(int code) {
  videoFormat_ = code;
  switch (code) {
    case 1:
      Height = 480, IsInterlaced = true;
      break;
    case 2:
      Height = 576, IsInterlaced = true;
      break;
    case 3:
      Height = 480, IsInterlaced = false;
      break;
    case 4:
      Height = 1080, IsInterlaced = true;
      break;
    case 5:
      Height = 720, IsInterlaced = false;
      break;
    case 6:
      Height = 1080, IsInterlaced = false;
      break;
    case 7:
      Height = 576, IsInterlaced = false;
      break;
    case 8:
      Height = 2160, IsInterlaced = false;
      break;
    default:
      break;
  }
}

// Stores the rate as a fraction so that 24000/1001 stays exact. A code without a case, such as 5,
// leaves the previous fraction in place.
void VideoStream::SetFrameRate(int code) {
  frameRate_ = code;
  switch (code) {
    case 1:
      FrameRateEnum = 24000, FrameRateDen = 1001;
      break;
    case 2:
      FrameRateEnum = 24000, FrameRateDen = 1000;
      break;
    case 3:
      FrameRateEnum = 25000, FrameRateDen = 1000;
      break;
    case 4:
      FrameRateEnum = 30000, FrameRateDen = 1001;
      break;
    case 6:
      FrameRateEnum = 50000, FrameRateDen = 1000;
      break;
    case 7:
      FrameRateEnum = 60000, FrameRateDen = 1001;
      break;
    default:
      break;
  }
}

StreamPtr VideoStream::Clone() const { return std::make_shared<VideoStream>(*this); }

// Every piece but the format info ends with its own separator, so any of them may be absent; the
// last leftover separator is trimmed at the end.
std::string VideoStream::Description() const {
  std::string d;
  if (BaseView) d += *BaseView ? "Right Eye / " : "Left Eye / ";
  if (Height > 0) d += sprintf(IsInterlaced ? "%di / " : "%dp / ", Height);
  if (FrameRateEnum > 0 && FrameRateDen > 0) {
    // A remainder means a fractional rate: 24000/1001 prints "23.976 fps", while 24000/1000 prints
    // "24 fps".
    if (FrameRateEnum % FrameRateDen != 0) {
      d += sprintf("%.3f fps / ", double(FrameRateEnum) / double(FrameRateDen));
    } else {
      d += sprintf("%d fps / ", FrameRateEnum / FrameRateDen);
    }
  }
  if (AspectRatio == 2) d += "4:3 / ";
  if (AspectRatio == 3) d += "16:9 / ";
  if (!EncodingProfile.empty()) d += EncodingProfile + " / ";
  if (StreamType == 0x24 && ExtendedData) {
    // The pointer form of any_cast gives null when the data holds another type, where the
    // reference form would throw.
    if (const auto* ext = std::any_cast<HEVCExtendedData>(ExtendedData.get());
        ext && !ext->ExtendedFormatInfo.empty()) {
      for (size_t i = 0; i < ext->ExtendedFormatInfo.size(); ++i) {
        if (i > 0) d += " / ";
        d += ext->ExtendedFormatInfo[i];
      }
    }
  }
  trimSlash(d);
  return d;
}

// Counts the space-separated names as main, LFE or height; a name in neither special group counts
// as main. "L R C LFE Ls Rs Tfl Tfr" has five main, one LFE and two height channels, giving
// "5.1.2".
std::string ImmersiveChannelDescription(const std::string& layout) {
  if (layout.empty()) return "";
  int mainCount = 0, lfe = 0, height = 0;
  std::istringstream in(layout);
  std::string name;
  while (in >> name) {
    if (name == "LFE" || name == "LFE2") {
      ++lfe;
    } else if (heightChannels().contains(name)) {
      ++height;
    } else {
      ++mainCount;
    }
  }
  // Empty tells ChannelDescription to fall back to the plain channel count.
  if (height == 0) return "";
  return std::to_string(mainCount) + "." + std::to_string(lfe) + "." + std::to_string(height);
}

// Takes the first source that has an answer: the layout text if it names height channels, then the
// channel count, then the layout code. An immersive result returns at once and so never gets the
// EX or ES suffix.
std::string AudioStream::ChannelDescription() const {
  std::string immersive = ImmersiveChannelDescription(ChannelLayoutText);
  if (!immersive.empty()) return immersive;
  std::string d;
  if (ChannelCount > 0) {
    d = std::to_string(ChannelCount) + "." + std::to_string(LFE);
  } else if (ChannelLayout == 1) {
    d = "1.0";
  } else if (ChannelLayout == 3) {
    d = "2.0";
  } else if (ChannelLayout == 6) {
    d = "5.1";
  }
  if (AudioMode == 4) {
    if (StreamType == 0x81) d += "-EX";
    if (StreamType == 0x82 || StreamType == 0x85 || StreamType == 0x86) d += "-ES";
  }
  return d;
}

std::string AudioStream::Description() const {
  std::string d = ChannelDescription();
  if (SampleRate > 0) d += sprintf(" / %d kHz", SampleRate / 1000);
  if (BitRate > 0) {
    // The embedded core's rate is taken off a TrueHD stream because the core prints its own below.
    // With 4640000 in total and a core of 640000, this shows 4000 kbps; adding 0.5 before the cast
    // rounds to the nearest.
    const int64_t core = StreamType == 0x83 && CoreStream ? CoreStream->BitRate : 0;
    d += sprintf(" / %5d kbps", static_cast<int>(double(BitRate - core) / 1000.0 + 0.5));
  }
  if (BitDepth > 0) d += sprintf(" / %d-bit", BitDepth);
  if (DialNorm != 0) d += sprintf(" / DN %ddB", DialNorm);
  if (ChannelCount == 2) {
    if (AudioMode == 1) d += " / Dual Mono";
    if (AudioMode == 3) d += " / Dolby Surround";
    if (AudioMode == 5) d += " / Joint Stereo";
  }
  trimSlash(d);
  // The core's own Description fills the brackets, so the call recurses once per nested core. A
  // core of a type without a label is left out entirely.
  if (CoreStream) {
    const char* label = CoreStream->StreamType == 0x81   ? "AC3 Embedded"
                        : CoreStream->StreamType == 0x82 ? "DTS Core"
                        : CoreStream->StreamType == 0x84 ? "DD+ Embedded"
                                                         : nullptr;
    if (label) d += std::string(" (") + label + ": " + CoreStream->Description() + ")";
  }
  return d;
}

// The copy constructor would leave both streams pointing at one core, so the core is cloned as
// well and changes to one don't reach the other. The cast holds because this method always creates
// an AudioStream. ExtendedData stays shared.
StreamPtr AudioStream::Clone() const {
  auto c = std::make_shared<AudioStream>(*this);
  if (CoreStream) c->CoreStream = std::static_pointer_cast<AudioStream>(CoreStream->Clone());
  return c;
}

// A member-wise copy: CaptionIDs and LastFrame still point to the same objects as in the source.
StreamPtr GraphicsStream::Clone() const { return std::make_shared<GraphicsStream>(*this); }

std::string GraphicsStream::Description() const {
  std::string d;
  if (Width > 0 || Height > 0) d = sprintf("%dx%d", Width, Height);
  if (Captions > 0) d += sprintf(" / %d Caption", Captions) + (Captions == 1 ? "" : "s");
  if (ForcedCaptions > 0) {
    std::string f = sprintf("%d Forced Caption", ForcedCaptions) + (ForcedCaptions == 1 ? "" : "s");
    // Forced captions go in brackets after a caption count, or stand alone without one: 10 and 2
    // give " / 10 Captions (2 Forced Captions)", 0 and 2 give " / 2 Forced Captions".
    d += Captions <= 0 ? " / " + f : " (" + f + ")";
  }
  return d;
}

StreamPtr TextStream::Clone() const { return std::make_shared<TextStream>(*this); }

// The mode tests for EX and ES come before the extension names. Anything not matched, including
// streams that aren't AudioStream objects, gets the plain name from the table.
std::string CodecNameForInfo(const Stream* s) {
  if (!s) return "UNKNOWN";
  if (const auto* a = dynamic_cast<const AudioStream*>(s)) {
    if (a->StreamType == 0x81 && a->AudioMode == 4) return "Dolby Digital EX Audio";
    if (a->StreamType == 0x82 && a->AudioMode == 4) return "DTS-ES Audio";
    if (a->HasExtensions) {
      if (a->StreamType == 0x83) return "Dolby TrueHD/Atmos Audio";
      if (a->StreamType == 0x84) return "Dolby Digital Plus/Atmos Audio";
      if (a->StreamType == 0x85) return "DTS:X High-Res Audio";
      if (a->StreamType == 0x86) return "DTS:X Master Audio";
    }
  }
  return s->CodecName();
}

// Unlike the other two, this ignores the audio mode, so EX and ES streams keep their plain
// alternative names. Dolby Digital Plus with extensions also stays "DD AC3+".
std::string CodecAltNameForInfo(const Stream* s) {
  if (!s) return "UNKNOWN";
  if (const auto* a = dynamic_cast<const AudioStream*>(s); a && a->HasExtensions) {
    if (a->StreamType == 0x83) return "Dolby Atmos";
    if (a->StreamType == 0x85) return "DTS:X Hi-Res";
    if (a->StreamType == 0x86) return "DTS:X Master";
  }
  return s->CodecAltName();
}

// Dolby Digital Plus with extensions has no short form of its own here and falls through to
// "AC3+".
std::string CodecShortNameForInfo(const Stream* s) {
  if (!s) return "UNKNOWN";
  if (const auto* a = dynamic_cast<const AudioStream*>(s)) {
    if (a->StreamType == 0x81 && a->AudioMode == 4) return "AC3-EX";
    if (a->StreamType == 0x82 && a->AudioMode == 4) return "DTS-ES";
    if (a->HasExtensions) {
      if (a->StreamType == 0x83) return "Atmos";
      if (a->StreamType == 0x85) return "DTS:X HR";
      if (a->StreamType == 0x86) return "DTS:X MA";
    }
  }
  return s->CodecShortName();
}

}  // namespace pomex::bdinfo
