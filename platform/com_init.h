// Per-thread start-up of the component object layer. Drivers here run in process with no
// apartments, so joining one always succeeds; callers still log the result as they would
// for the real layer.
#pragma once

namespace qor::platform {

enum class ComApartment
{
    SingleThreaded, // the GUI thread
    MultiThreaded,  // worker threads
};

// 0 (success), always.
long ComInitializeThread(ComApartment apartment);

} // namespace qor::platform
