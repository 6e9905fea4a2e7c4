// The display's profile taken from the screen: apart from colour.cpp, so that what converts
// pixels needs nothing of the platform.

#include "colour.h"

#include "platform/screenprofile.h"

namespace decode {

void useScreenColourProfile() { setDisplayProfile(platform::screenColourProfile()); }

} // namespace decode
