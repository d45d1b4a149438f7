// Searches of this folder's first half not built yet; each goes when its file defines it.
#include "dupechecking/handlers.h"

namespace pomex::dupechecking {

HandlerPtr newHDBHandler(const HandlerDeps&) { return nullptr; }
HandlerPtr newBHDTVHandler(const HandlerDeps&) { return nullptr; }
HandlerPtr newDCHandler(const HandlerDeps&) { return nullptr; }
HandlerPtr newMTVHandler(const HandlerDeps&) { return nullptr; }
HandlerPtr newSPDHandler(const HandlerDeps&) { return nullptr; }
HandlerPtr newTLHandler(const HandlerDeps&) { return nullptr; }
HandlerPtr newTVCHandler(const HandlerDeps&) { return nullptr; }

}  // namespace pomex::dupechecking
