/*
 * Replays a track's text fields through a stream builder, lays the structured values mapped from
 * those fields over them, then sets the track's own ID, UID and language. The duration goes in
 * last, on the snapshot's seed, because it is rebuilt from the numeric seconds.
 */
#include "darodirar/analyser/container/matroska/track_seed.h"

#include "base/format.h"
#include "darodirar/analyser/report/json_assembly.h"
#include "darodirar/analyser/report/json_writer.h"
#include "darodirar/analyser/report/seed_editing.h"
#include "darodirar/analyser/report/stream_builder.h"
#include "darodirar/analyser/value_helpers.h"

namespace pomex::darodirar::analyser {

std::vector<fieldEntry> matroskaTrackCanonicalSeed(const matroskaSeedInput& in) {
  canonicalStreamBuilder b = newCanonicalStreamBuilder(in.kind);
  for (const Field& f : in.fields) b.Text(f.Name, f.Value);
  for (const jsonKV& kv : mapStreamFieldsToJSON(in.kind, in.fields)) {
    // Language comes from the normalised input below. Duration is written only when
    // durationSeconds is above zero, with three decimals (1.5 gives "1.500") or nine for a
    // precision above 3.
    if (kv.Raw || kv.Key == "Duration" || kv.Key == "Language") continue;
    b.DirectStructured(kv.Key, kv.Val);
  }
  if (in.trackNumber > 0) b.DirectStructured("ID", std::to_string(in.trackNumber));
  if (in.trackUID > 0) b.DirectStructured("UniqueID", std::to_string(in.trackUID));
  b.DirectStructured("Language", in.language);
  Stream s = b.Snapshot(false, false, false, false);
  s.Kind = in.kind;
  if (in.durationSeconds > 0) {
    const std::string seconds = Sprintf(in.durationPrecision > 3 ? "%.9f" : "%.3f", in.durationSeconds);
    if (std::optional<std::string> ms = decimalSecondsToMilliseconds(seconds)) {
      replaceCanonicalSeedProjection(&s, "Duration", *ms, seconds, "", "");
    }
  }
  return s.canonicalSeed;
}

}  // namespace pomex::darodirar::analyser
