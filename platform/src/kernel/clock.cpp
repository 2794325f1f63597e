#include <chrono>

#include "internal/clock.h"
#include "w16/kernel.h"

namespace {

const auto g_start = std::chrono::steady_clock::now();

}  // namespace

namespace w16 {

DWORD Now() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start);
    // The old counter started at boot; starting above zero keeps code that
    // mistakes 0 for "never" honest.
    return static_cast<DWORD>(ms.count()) + 1000u;
}

}  // namespace w16

DWORD GetTickCount() { return w16::Now(); }
