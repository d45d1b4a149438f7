/*
 * Builds the starting field lists for Matroska subtitle, TrueHD and Vorbis tracks from facts
 * gathered by the container parser. Each function creates a builder, writes identity fields first
 * and codec details next, then adds the shared tail with title, language and flags before
 * returning the entries. The audio functions share the matroska_seed helpers, and the subtitle
 * function borrows the tail and the finish step from them.
 */
#include <cmath>

#include "base/format.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/codec/probe_seed_writers.h"
#include "darodirar/analyser/container/matroska/seed_audio.h"
#include "darodirar/analyser/container/matroska/seed_audio_frame.h"
#include "darodirar/analyser/container/matroska/vorbis_private.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

namespace seedframe = matroska_seed;

std::vector<fieldEntry> matroskaTextCanonicalSeed(const matroskaTextTrackFacts& t) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder("Text");
  b.Fill("Format", t.format, "Format", t.format);
  if (t.trackNumber != 0) b.Fill("ID", seedframe::dec(t.trackNumber), "ID", seedframe::dec(t.trackNumber));
  // Algorithm 3 can be recognised by its number alone. Zlib is number 0, the same as an unset
  // field, so the next line also needs the compressed flag to tell it from an uncompressed track.
  if (t.compressionAlgorithm == 3) b.Fill("MuxingMode", "Header stripping", "Muxing mode", "Header stripping");
  if (t.compressed && t.compressionAlgorithm == 0) b.Fill("MuxingMode", "zlib", "Muxing mode", "zlib");
  b.Fill("CodecID", t.codecID, "Codec ID", t.codecID);
  if (t.codecID == "S_TEXT/UTF8") b.Text("Codec ID/Info", "UTF-8 Plain Text");
  if (t.trackUID != 0) b.Structured("UniqueID", seedframe::dec(t.trackUID));
  if (t.codecID == "S_TEXT/ASS" || t.codecID == "S_TEXT/SSA") {
    b.Fill("Compression_Mode", "Lossless", "Compression mode", "Lossless");
  }
  // addTail takes audio facts, so the six fields that text tracks share are copied into an
  // otherwise default object. A new tail field for subtitles has to be copied here too.
  matroskaAudioTrackFacts tail;
  tail.title = t.title;
  tail.languageCode = t.languageCode;
  tail.storedLanguage = t.storedLanguage;
  tail.serviceKinds = t.serviceKinds;
  tail.isDefault = t.isDefault;
  tail.isForced = t.isForced;
  seedframe::addTail(b, tail);
  return seedframe::finishAudioSeed(b);
}

// The names written here are provisional: when frames are probed, applyTrueHDCanonicalProbe
// changes Format to "MLP FBA".
std::vector<fieldEntry> matroskaTrueHDCanonicalSeed(matroskaAudioTrackFacts f) {
  canonicalStreamBuilder b = seedframe::newAudioSeedBuilder();
  b.Fill("Format", "TrueHD", "Format", "TrueHD");
  seedframe::addID(b, f);
  seedframe::addMuxingMode(b, f);
  seedframe::addCodecID(b, f);
  b.Text("Format/Info", "Dolby TrueHD");
  seedframe::addUniqueID(b, f);
  seedframe::addDuration(b, f.duration, f.durationPrecision, f.duration);
  seedframe::addBitRate(b, f);
  seedframe::addCountedChannels(b, f.channels);
  seedframe::addSamplingRate(b, f.samplingRate);
  b.Fill("Compression_Mode", "Lossless", "Compression mode", "Lossless");
  return seedframe::finishWithTail(b, f);
}

std::vector<fieldEntry> matroskaVorbisCanonicalSeed(matroskaAudioTrackFacts f) {
  canonicalStreamBuilder b = seedframe::newAudioSeedBuilder();
  b.Fill("Format", "Vorbis", "Format", "Vorbis");
  seedframe::addID(b, f);
  seedframe::addMuxingMode(b, f);
  seedframe::addCodecID(b, f);
  b.Text("Format/Info", "Vorbis");
  seedframe::addUniqueID(b, f);
  seedframe::addDuration(b, f.duration, f.durationPrecision, f.duration);
  b.Fill("BitRate_Mode", "Variable", "Bit rate mode", "Variable");
  // A nominal rate of zero or below leaves out both BitRate and the StreamSize estimated from it.
  const int64_t nominal = f.vorbisNominalBitRate;
  if (nominal > 0) {
    b.Fill("BitRate", std::to_string(nominal), "Bit rate", formatBitrate(static_cast<double>(nominal)));
    if (f.duration > 0) {
      // The factor 0.125 turns bits into bytes: 0.5 s * 128000 b/s * 0.125 = 8000. No size is
      // written when roundedCount gives no value.
      if (auto size = roundedCount(f.duration * static_cast<double>(nominal) * 0.125)) {
        b.Structured("StreamSize", std::to_string(*size));
      }
    }
  }
  if (f.vorbisMinimumBitRate > 0) b.Structured("BitRate_Minimum", std::to_string(f.vorbisMinimumBitRate));
  if (f.vorbisMaximumBitRate > 0) b.Structured("BitRate_Maximum", std::to_string(f.vorbisMaximumBitRate));
  seedframe::addChannels(b, f.channels);
  // Layout and positions are guesses from the channel count, so they need a declared count and go
  // to JSON only.
  if (f.channels != 0 && f.channelsDeclared) {
    b.StructuredJSONOnly("ChannelLayout", matroskaCommonChannelLayout(f.channels));
    b.StructuredJSONOnly("ChannelPositions", audioCommonChannelPositions(f.channels));
  }
  seedframe::addSamplingRate(b, f.samplingRate);
  // The range check must come before the cast, as converting a double that does not fit int64_t is
  // undefined. nearbyint rounds halves to even by default, so 2.5 samples become 2.
  if (f.samplingRate > 0 && f.duration > 0 && fitsCount(f.duration * f.samplingRate)) {
    b.Structured("SamplingCount", std::to_string(static_cast<int64_t>(std::nearbyint(f.duration * f.samplingRate))));
  }
  b.Fill("Compression_Mode", "Lossy", "Compression mode", "Lossy");
  b.Structured("Format_Settings_Floor", "1");
  seedframe::addDelays(b);
  b.Fill("Encoded_Application", f.vorbisWritingApplication, "Writing application", f.vorbisWritingApplication);
  const bool lavc = f.codecName.find("Lavc") != std::string::npos;
  // The stream's own vendor string takes precedence over the library taken from the track facts. A
  // Lavc codec name is then written to the text row only, and the structured library stays the
  // vendor string.
  if (!f.vorbisVendorLibrary.empty()) {
    b.Fill("Encoded_Library", f.vorbisVendorLibrary, "Writing library", f.vorbisVendorLibrary);
    const vorbisLibraryParts parts = splitMatroskaVorbisLibrary(f.vorbisVendorLibrary);
    b.Structured("Encoded_Library_Name", parts.name);
    b.Structured("Encoded_Library_Version", parts.version);
    b.Structured("Encoded_Library_Date", parts.date);
    if (lavc) b.Text("Writing library", f.codecName);
  } else {
    seedframe::addEncodedLibrary(b, f);
  }
  // The node is made only when there is a URL, so no empty "extra" object is written.
  if (!f.vorbisEncoderURL.empty()) {
    structuredNode extra;
    extra.Kind = structuredNodeObject;
    extra.Object.push_back({"Encoded_Application_Url", stringNode(f.vorbisEncoderURL)});
    b.StructuredNode("extra", extra);
  }
  seedframe::addTail(b, f);
  return seedframe::finishAudioSeed(b);
}

}  // namespace pomex::darodirar::analyser
