// The report fields of a VC-1 sequence header, decided once for every container.
#pragma once

#include <vector>

#include "darodirar/analyser/codec/config_facts.h"
#include "darodirar/analyser/codec/video_report_field.h"

namespace pomex::darodirar::analyser {

// Profile, level, colour space, chroma subsampling, bit depth, scan type and compression mode,
// in that order. assumeAdvanced states what a track without a read sequence header has: the
// Advanced profile at level 3, 4:2:0, progressive.
std::vector<videoReportField> vc1Fields(const vc1MetaFacts& facts, bool assumeAdvanced);

struct videoStreamFacts;
// The sequence header a video stream probe read: vc1Fields as read, then the pixel aspect ratio,
// the buffer size and the frame rate's terms, structured only. None before a header was read.
std::vector<videoReportField> vc1SequenceFields(const videoStreamFacts& facts);

}  // namespace pomex::darodirar::analyser
