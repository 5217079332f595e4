#pragma once

// What the tests of the station's run and of its window both need.

#include "platform/platform_link.h"
#include "tests/support/free_port.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace ostiv::test {

// The station's console listens from its creation on: a port nobody else uses.
inline void UseFreeConsolePort()
{
    ::setenv("OSTIV_CONSOLE_PORT", std::to_string(FreeLoopbackPort()).c_str(), 1);
}

// No serial port at all: every platform command finds nothing to talk to.
inline TPlatformLink& Unplugged()
{
    static TPlatformLink link(nullptr, [] { return std::vector<std::string>{}; });
    return link;
}

} // namespace ostiv::test
