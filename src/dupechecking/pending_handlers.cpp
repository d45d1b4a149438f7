// Searches not built yet: their trackers stay out of the registry and are skipped as not
// implemented. Each goes when its tracker's file defines the constructor.
#include "dupechecking/handlers.h"

namespace pomex::dupechecking {


}  // namespace pomex::dupechecking
