#pragma once
#include <chrono>
#include <functional>
#include <thread>

namespace krv {

// How a flow waits; tests pass a recorder instead of really sleeping.
using Pause = std::function<void(std::chrono::milliseconds)>;

inline void sleepFor(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// Between two attempts to remove the product's folder: a program that held a file in it may
// still be letting go of it.
inline constexpr std::chrono::milliseconds kReleasePause{700};

}  // namespace krv
