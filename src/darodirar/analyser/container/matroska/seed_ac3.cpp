/*
 * Builds the report fields of an AC-3 or E-AC-3 track from the container's track facts, with the
 * shared matroska_seed helpers doing the common fields and only the commercial name and bit depth
 * handled on their own.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include "darodirar/analyser/container/matroska/codec_mapping.h"
#include "darodirar/analyser/container/matroska/seed_audio.h"
#include "darodirar/analyser/container/matroska/seed_audio_frame.h"

#include "base/format.h"
#include "darodirar/analyser/codec/ac3_report.h"
#include "darodirar/analyser/codec/probe_helpers.h"
#include "darodirar/analyser/report/display_format.h"
#include "darodirar/analyser/report/numbers.h"
#include "darodirar/analyser/report/seed_editing.h"

namespace pomex::darodirar::analyser {

std::vector<fieldEntry> matroskaAC3CanonicalSeed(matroskaAudioTrackFacts f) {
  namespace ms = matroska_seed;
  canonicalStreamBuilder b = ms::newAudioSeedBuilder();
  b.Fill("Format", f.format, "Format", f.format);
  ms::addID(b, f);
  ms::addMuxingMode(b, f);
  ms::addCodecID(b, f);
  b.Text("Format/Info", mapMatroskaFormatInfo(f.format));
  const std::string commercial = ac3CommercialName(f.format, false);
  b.Fill("Format_Commercial_IfAny", commercial, "Commercial name", commercial);
  ms::addUniqueID(b, f);
  ms::addDuration(b, f.duration, f.durationPrecision, f.duration);
  ms::addBitRate(b, f);
  ms::addChannels(b, f.channels);
  ms::addChannelLayout(b, f.channels);
  // Positions go in through the JSON-only call here, unlike in addCountedChannels.
  b.StructuredJSONOnly("ChannelPositions", audioCommonChannelPositions(f.channels));
  ms::addSamplingRate(b, f.samplingRate);
  // A depth is reported only for E-AC-3; a depth declared on a plain AC-3 track is dropped.
  if (f.format == "E-AC-3" && f.bitDepth != 0) {
    b.Fill("BitDepth", ms::dec(f.bitDepth), "Bit depth", ms::dec(f.bitDepth) + " bits");
  }
  // This takes the snapshot, so a field added to b afterwards would not be returned.
  return ms::finishWithTail(b, f);
}

}  // namespace pomex::darodirar::analyser
