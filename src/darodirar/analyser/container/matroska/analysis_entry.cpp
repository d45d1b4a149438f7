// The Matroska parser as the analysis driver calls it.
#include "darodirar/analyser/container/matroska/parse.h"
#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

// Runs the Matroska parser and recasts its result for the analysis driver. A parser error is
// passed on as an error, while input the parser does not accept gives a plain result with ok left
// unset. Streams come out as the tracks first, then the menus, each in the parser's order.
Result<matroskaAnalysisResult> parseMatroskaForAnalysis(mediaFile& file, int64_t size, const AnalyzeOptions& options,
                                                        std::span<const uint8_t> known) {
  auto parsed = parseMatroskaWithOptions(file, size, options, known);
  if (!parsed) return Unexpected(parsed.error());
  matroskaAnalysisResult out;
  if (!parsed->ok) return out;
  // A reference into parsed: the moves below empty its fields, so read them before that.
  matroskaParseResult& r = parsed->result;
  out.ok = true;
  out.info = r.container;
  out.general = std::move(r.general);
  for (auto& t : r.tracks) out.streams.push_back(std::move(t.stream));
  for (auto& m : r.menus) out.streams.push_back(std::move(m));
  out.globalTags = r.tags.generalTags;
  for (const matroskaTagField& f : r.tags.scoped.general.sorted()) out.generalTags.push_back({f.name, f.value});
  out.attachmentNames = std::move(r.attachmentNames);
  out.attachments = std::move(r.attachments);
  out.head = std::move(parsed->head);
  out.truncated = r.truncated;
  return out;
}

}  // namespace pomex::darodirar::analyser
