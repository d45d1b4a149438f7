// DVD streams made from the attributes an information file declares, without measuring the
// VOBs: the Video, Audio and Text streams of a title set or the video manager, and the Menu
// stream that carries a title's chapters. The Audio and Text builders are beside the merge's
// declared streams.
#pragma once

#include <string>
#include <vector>

#include "darodirar/analyser/container/dvd/dvd_ifo.h"

namespace pomex::darodirar::analyser {

Stream buildCanonicalDVDVideoStream(const std::vector<Field>& fields, const canonicalStructuredFacts& facts,
                                    double duration, const dvdVideoAttrs& video);
Stream buildCanonicalDVDMenuStream(const std::vector<Field>& fields, const canonicalStructuredFacts& facts,
                                   const structuredNode& extra);

// The declared streams with the fields and facts the information file gives them; stream
// numbers ("ID") only for a title set.
Stream dvdDeclaredVideoStream(const dvdVideoAttrs& video, double duration);
Stream dvdDeclaredAudioStream(const dvdAudioAttrs& audio, double duration, bool titleSet);
Stream dvdDeclaredTextStream(const dvdSubpicAttrs& sub, double duration, bool titleSet);

}  // namespace pomex::darodirar::analyser
