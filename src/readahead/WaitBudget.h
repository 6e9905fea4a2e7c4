#pragma once
// How long the window thread may still wait for what a step can show. The waits of one frame
// share one limit: several windows' steps that come together (their slide shows ticking in the
// same turn of the event loop) keep the keys waiting no longer, in all, than one step may.

#include <algorithm>
#include <chrono>

class WaitBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds Frame{16};

    // What is left of limit in the frame that holds now (a frame starts with the first wait
    // that comes a frame's time or more after the one before started).
    std::chrono::milliseconds left(std::chrono::milliseconds limit, Clock::time_point now)
    {
        if (now - frameStart >= Frame) {
            frameStart = now;
            spent = {};
        }
        const auto used = std::chrono::ceil<std::chrono::milliseconds>(spent);
        return std::max(std::chrono::milliseconds(0), limit - used);
    }
    void spend(Clock::duration waited) { spent += waited; }

private:
    Clock::time_point frameStart{};
    Clock::duration spent{};
};
