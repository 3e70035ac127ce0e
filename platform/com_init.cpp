/*
 * Ignores the requested apartment and reports success without touching any state.
 */
#include "platform/com_init.h"

namespace qor::platform {

long ComInitializeThread(ComApartment)
{
    return 0;
}

} // namespace qor::platform
