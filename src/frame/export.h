// What every export's source file includes: the public declarations, marked for
// export, and the guard that keeps exceptions inside the library.
#pragma once

#include "velmora.h"

#include <utility>

namespace velmora {

// Runs an export's body and turns any exception (std::bad_alloc from a container,
// typically) into the failure result 0, so no exception ever reaches the caller.
template <class Body>
Result Guarded(Body &&body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return 0;
    }
}

}  // namespace velmora
