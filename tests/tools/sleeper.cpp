// A process that just stays alive, for tests that end programs by image name: copied under
// the name to be ended and started detached. Gives up after the seconds in its first argument
// (default 60), so a failed test leaves nothing running for long.
#include <chrono>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    return 0;
}
