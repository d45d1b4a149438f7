// Stand-ins for the parsers and helpers of the containers and probes not built yet. A stand-in
// parser answers ErrNotImplemented naming its format; a stand-in helper finds nothing.
#include "base/format.h"
#include "darodirar/analyser/format.h"
#include "darodirar/analyser/parser_seams.h"

namespace pomex::darodirar::analyser {

Error containerNotImplemented(std::string_view format) {
  return Errorf("%s analysis: %w", format, ErrNotImplemented);
}

}  // namespace pomex::darodirar::analyser
