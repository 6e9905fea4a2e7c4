#include "fonts.h"

#ifdef ZORVAN_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#include <thread>
#endif

namespace platform {

void startReadingFontConfiguration()
{
#ifdef ZORVAN_HAVE_FONTCONFIG
    // Qt's font database reads the same configuration with the same call when the first text
    // is measured; by then it is there. Reading it takes longer than building the application
    // object, which runs meanwhile. The thread ends by itself; fontconfig's start-up is safe
    // from any thread.
    std::thread([] { FcInit(); }).detach();
#endif
}

} // namespace platform
