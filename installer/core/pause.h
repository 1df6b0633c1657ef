#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace krv {

// How a flow waits; tests pass a recorder instead of really sleeping.
using Pause = std::function<void(std::chrono::milliseconds)>;

inline void sleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// Ended processes release their files a moment after they end: the wait after stopping the
// product and between two attempts to remove its folder.
inline constexpr std::chrono::milliseconds kReleasePause{700};

}  // namespace krv
