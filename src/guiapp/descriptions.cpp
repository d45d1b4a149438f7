#include "guiapp/app.h"
#include "guiapp/bind_internal.h"

namespace pomex::guiapp {

void App::bindDescriptionMethods(MethodTable&) {}

}  // namespace pomex::guiapp
