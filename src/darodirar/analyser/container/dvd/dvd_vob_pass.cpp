/*
 * Sorts a path into title, menu or neither, and runs the matching normalizer on the parsed
 * streams.
 */
#include "darodirar/analyser/container/dvd/dvd_vob_pass.h"

#include "darodirar/analyser/container/dvd/dvd_corrections.h"
#include "darodirar/analyser/container/dvd/dvd_normalize.h"
#include "darodirar/analyser/container/dvd/dvd_vob_set.h"

namespace pomex::darodirar::analyser {

dvdVOBKind dvdVOBKindOf(std::string_view path) {
  if (isDVDTitleVOBPath(path)) return dvdVOBKind::Title;
  if (isDVDMenuVOBPath(path)) return dvdVOBKind::Menu;
  return dvdVOBKind::None;
}

void applyDVDVOBRules(dvdVOBKind kind, std::vector<Stream>& streams, ContainerInfo& info) {
  if (kind == dvdVOBKind::None) return;
  if (kind == dvdVOBKind::Title) {
    normalizeDVDVOBStreams(streams);
  } else {
    normalizeDVDMenuVOBStreams(streams);
  }
  // The payload is computed after normalizing, so it reflects the corrected streams; at 0 or
  // below, the parser's duration is kept.
  const double payload = dvdPayloadCanonicalDuration(streams);
  if (payload > 0) info.DurationSeconds = payload;
}

}  // namespace pomex::darodirar::analyser
