#pragma once
// Letting go of large pictures off the caller's thread: a long drawing's records or a photo's
// pixels can take milliseconds to free, which a window thread should not spend.

#include "Picture.h"

#include <functional>
#include <memory>

// Drops held on a thread of its own: when it was the last reference, what it holds is freed
// there.
void letGoLater(std::shared_ptr<const void> held);

// Runs then on that thread once everything let go of before is freed.
void afterLettingGo(std::function<void()> then);

// Waits until everything let go of is freed; false when msecs passed first (-1: no limit).
bool waitForLettingGo(int msecs);

// For tests: runs on that thread before each thing let go of is freed; a test can hold the
// thread there. Empty unless a test sets it.
void setLettingGoHook(std::function<void()> hook);

// The same for a picture: when picture was its last copy, it is freed there.
inline void letGoLater(Picture picture)
{
    if (!picture.isNull())
        letGoLater(std::make_shared<const Picture>(std::move(picture)));
}
