#include "guiapp/app.h"
#include "guiapp/bind_internal.h"

namespace pomex::guiapp {

void App::bindDialogMethods(MethodTable&) {}

}  // namespace pomex::guiapp
