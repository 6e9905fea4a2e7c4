#include "process.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

void endProcessAtOnce(int code)
{
    std::fflush(nullptr);
    std::_Exit(code);
}

} // namespace platform
