// What the deadline timer of the contexts holds, for tests of what canceled contexts keep.
#pragma once

#include <cstddef>

namespace pomex::context_detail {

// The deadlines the timer still waits on: a context canceled or gone holds none.
size_t PendingDeadlines();

}  // namespace pomex::context_detail
