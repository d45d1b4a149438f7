// The streams of a DVD title set measured in its VOBs combined with what its information file
// declares: backup fills of the attributes, the title-set preparation of the measured streams,
// declared languages carried over, declared streams that were not measured, and the frame count
// and size sums of the General stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "darodirar/analyser/container/dvd/dvd_attributes.h"
#include "darodirar/analyser/report/model.h"

namespace pomex::darodirar::analyser {

// primary with its empty fields taken from the entry of the same index in backup.
std::vector<dvdAudioAttrs> mergeDVDAudioAttrs(std::vector<dvdAudioAttrs> primary,
                                              const std::vector<dvdAudioAttrs>& backup);
// The measured streams without Menu streams, in DVD order, with the title-set rules applied;
// source (the first title VOB's name) is noted on each stream when not empty.
std::vector<Stream> mergeDVDTitleSetStreams(std::vector<Stream> measured, std::string_view source);
// The DVD field order, and "Source" as the last member of "extra".
void markDVDProjectionOrder(std::vector<Stream>& streams);
// Stable: kinds by name, audio longest first, text by sub-picture number with captions after
// the first, then by "ID".
void sortDVDPayloadStreams(std::vector<Stream>& streams);

void overlayDVDDeclaredLanguages(std::vector<Stream>& streams, const std::vector<dvdAudioAttrs>& audio,
                                 const std::vector<dvdSubpicAttrs>& subpictures);
// The index of the enabled audio entry whose Format and stream number give id; -1 when none.
int dvdDeclaredAudioIndex(std::string_view id, const std::vector<dvdAudioAttrs>& audio);
// Video, audio (measured, then declared beyond their count), text likewise, then the rest.
std::vector<Stream> mergeDVDDeclaredStreams(std::vector<Stream> streams, const std::vector<dvdAudioAttrs>& audio,
                                            const std::vector<dvdSubpicAttrs>& subpictures, double seconds,
                                            std::string_view source);
Stream buildDVDDeclaredAudioStream(std::string_view source, double seconds, const dvdAudioAttrs& attrs);
Stream buildDVDDeclaredTextStream(const dvdSubpicAttrs& attrs, std::string_view source, double seconds);

struct dvdStreamStats {
  std::string frameCount;  // of the last Video stream; empty when none
  int64_t streamSizes = 0;
};
dvdStreamStats dvdJSONStreamStats(const std::vector<Stream>& streams);

}  // namespace pomex::darodirar::analyser
