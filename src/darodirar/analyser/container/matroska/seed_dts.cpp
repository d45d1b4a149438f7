/*
 * Builds the starting field list for a DTS track in Matroska from the track facts it is given: the
 * helpers write to one shared builder in turn, and finishWithTail turns that builder into the
 * returned entries.
 */
#include "darodirar/analyser/container/matroska/seed_audio.h"
#include "darodirar/analyser/container/matroska/seed_audio_frame.h"

namespace pomex::darodirar::analyser {

std::vector<fieldEntry> matroskaDTSCanonicalSeed(matroskaAudioTrackFacts f) {
  namespace ms = matroska_seed;
  canonicalStreamBuilder b = ms::newAudioSeedBuilder();
  b.Fill("Format", "DTS", "Format", "DTS");
  ms::addID(b, f);
  ms::addMuxingMode(b, f);
  ms::addCodecID(b, f);
  b.Text("Format/Info", "Digital Theater Systems");
  ms::addUniqueID(b, f);
  ms::addDuration(b, f.duration, f.durationPrecision, f.duration);
  ms::addBitRate(b, f);
  ms::addCountedChannels(b, f.channels);
  ms::addSamplingRate(b, f.samplingRate);
  return ms::finishWithTail(b, f);
}

}  // namespace pomex::darodirar::analyser
