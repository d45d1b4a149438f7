// The AC-3 family's report fields, owned by the codec so that every container writes them alike:
// the stream's names and mode, its text lines, the bit-stream values of its "extra" object, and the probe pass over a
// canonical seed (codec/probe_seed_writers.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/codec/ac3_frame.h"
#include "darodirar/analyser/codec/frame_probes.h"
#include "darodirar/analyser/report/json_writer.h"

namespace pomex::darodirar::analyser {

class canonicalStreamBuilder;

// The containers whose AC-3 family report texts differ.
enum class ac3Container {
  mpegts,    // a transport stream
  bluRay,    // a Blu-ray transport stream, with its E-AC-3 pairs
  mpegps,    // a program stream
  dvdVideo,  // a program stream read under its DVD IFO
  matroska,  // the probe pass over a Matroska seed
  avi,
  mp4,
};

// Object audio (Dolby Atmos through JOC) is named so in place of the E-AC-3 format's own texts.
inline constexpr std::string_view kAC3JOCFormat = "E-AC-3 JOC";
inline constexpr std::string_view kAC3JOCFormatInfo = "Enhanced AC-3 with Joint Object Coding";

// An E-AC-3 stream whose frames carry object audio.
bool ac3ObjectAudio(std::string_view format, const ac3Info& info);
// "Dolby Digital Plus" for E-AC-3, "Dolby Digital Plus with Dolby Atmos" with object audio, and
// "Dolby Digital" for the rest of the family.
std::string ac3CommercialName(std::string_view format, bool objectAudio);

// Which of the modes a container names in "Format settings".
struct ac3ModeOptions {
  bool surroundEX = true;     // dsurexmod's Dolby Surround EX and Dolby Pro Logic IIz
  bool surround = true;       // a 2/0 stream marked Dolby Surround
  bool surroundWins = false;  // the 2/0 mark over a dsurexmod mode of the same stream
};
ac3ModeOptions ac3ModeOptionsFor(ac3Container container, std::string_view format, bool dependent);
// The "Format settings" mode, empty when the stream names none.
std::string ac3FormatSettingsMode(const ac3Info& info, const ac3ModeOptions& options);

// The names of an AC-3 family stream as a container reports them.
struct ac3Names {
  bool objectAudio = false;
  std::string format;      // "E-AC-3 JOC" with object audio, "AC-3" for the core of a Blu-ray pair
  std::string formatInfo;  // empty where the format's own text stands
  std::string commercialName;
  std::string features;  // Format_AdditionalFeatures: "JOC", "Dep" or "Dep JOC"
  std::string mode;      // Format_Settings_Mode
};
// dependent marks the core of a Blu-ray E-AC-3 pair (a Blu-ray transport stream or a Matroska
// track cut from one); the other containers read no object audio.
ac3Names ac3NamesFor(ac3Container container, std::string_view format, const ac3Info& info, bool dependent);

// Where the containers' "extra" objects differ; the defaults are the frame probes' object
// (Matroska, AVI, MP4 samples).
struct ac3ExtraOptions {
  enum class place { none, first, last };
  place joc = place::none;        // the Atmos members: leading, closing or absent
  bool jocEmptyBed = false;       // write the bed members even when zero or empty
  bool dependent = false;         // the core of a Blu-ray E-AC-3 pair: bsid 16, "acmod / acmod"
  bool headerOnly = false;        // bsid, dialnorm, acmod, lfeon and the dialnorm statistics only
  bool dynrng = true;             // the container's rule for the first dynrng (ANDed with its presence)
  bool dsurmod = true;            // likewise for dsurmod
  bool dsurmodText = false;       // "dsurmod_String"
  bool surmixlevUnit = true;      // "-6 dB" rather than "-6"
  place mixLevel = place::first;  // mixlevel and roomtyp: after surmixlev (first) or after the downmix levels
  bool roomtypNotIndicated = false;
  bool downmixLevels = true;  // the Lt/Rt and Lo/Ro levels
  bool adconvtyp = true;
  bool unitStrings = false;  // each level once more as "<key>_String" with its unit
  enum class maximum { never, whenDiffers, always };
  maximum dialnormMaximum = maximum::whenDiffers;
  bool dialnormCount = false;
};

// The statistics the object shows; a result that is not ok leaves its members out.
struct ac3ExtraStats {
  dialnormStatsResult dialnorm;
  gainStatsResult compr;
  gainStatsResult dynrng;
};
ac3ExtraStats ac3ExtraStatsOf(const ac3Info& info);

// The bit-stream values of a stream's "extra" object, in the one order every container keeps.
std::vector<jsonKV> ac3ExtraFields(const ac3Info& info, const ac3ExtraStats& stats, const ac3ExtraOptions& options);
// The members each container writes; dependent marks the core of a Blu-ray E-AC-3 pair.
ac3ExtraOptions ac3ExtraOptionsFor(ac3Container container, std::string_view format, const ac3Info& info,
                                   bool dependent);
// The frame probes' object; dependent marks the core of a Blu-ray E-AC-3 pair and source_medium
// "DVD-Video" keeps every dynrng.
std::vector<jsonKV> ac3ExtraFields(const audioFrameProbe& probe, bool dependent, std::string_view source_medium,
                                   const ac3Info& info);
// Where the containers' text lines differ; the defaults are those of a stream read from whole
// frames (AVI, MP4).
struct ac3TextOptions {
  bool joc = false;        // the Atmos lines after the service kind
  bool values = true;      // anything after the service kind and Atmos lines
  bool bare = false;       // each value once without its unit before the line with it (DVD-Video)
  bool bitStream = false;  // bsid, dsurmod, acmod and lfeon
  bool dynrng = true;      // the first dynrng, when the frames carry one
  bool dmixmod = false;
  bool downmixLevels = false;  // the Lt/Rt and Lo/Ro levels
  bool mixLevel = false;       // mixlevel and roomtyp
  ac3ExtraOptions::maximum dialnormMaximum = ac3ExtraOptions::maximum::whenDiffers;
  bool dialnormCount = false;
  bool gainCounts = true;  // the compr and dynrng statistics end in their frame counts
};

struct ac3TextLine {
  std::string label;
  std::string value;
};

// The text lines of an AC-3 family stream, in the one order every container keeps; a result in
// stats that is not ok leaves its lines out. Empty values are left out.
std::vector<ac3TextLine> ac3TextLines(const ac3Info& info, const ac3ExtraStats& stats, const ac3TextOptions& options);
// The lines each container writes for the stream.
ac3TextOptions ac3TextOptionsFor(ac3Container container, std::string_view format, const ac3Info& info);
// The lines of a stream read from whole frames (AVI, MP4) into the builder.
void writeAC3TextLines(canonicalStreamBuilder* builder, const ac3Info& info);

}  // namespace pomex::darodirar::analyser
