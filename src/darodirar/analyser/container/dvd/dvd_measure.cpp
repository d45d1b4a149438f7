// The program-stream reader of title sets and the merge of measured with declared streams are
// not in this build yet: a title set measures no VOB streams and is reported from its
// information file alone.
#include "darodirar/analyser/container/dvd/dvd_measure.h"

namespace pomex::darodirar::analyser {

dvdTitleSetMeasurement measureDVDTitleSet(const dvdTitleSetDeclarations&) { return {}; }

}  // namespace pomex::darodirar::analyser
