#include "guishared/standins.h"

namespace pomex::guishared {

}  // namespace pomex::guishared
