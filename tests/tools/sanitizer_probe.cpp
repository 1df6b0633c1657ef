// Faults on purpose, for the test that shows a sanitizer report ends the program that makes it
// (tests/scenarios/sanitizer_reports.sh). Linux build only.
//   sanitizer_probe clean          all of it without a fault; says whether the build is sanitized
//   sanitizer_probe overflow       a signed integer overflow (UBSan)
//   sanitizer_probe bad-cast       a downcast to a class the object is not, then a member call
//                                  through it (UBSan's vptr check)
//   sanitizer_probe heap-overflow  a read past the end of a heap block (ASan)
// Each faulty mode prints "went on" if the program survives its fault.
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Shape {
    virtual ~Shape() = default;
    virtual int sides() const { return 0; }
};
struct Square : Shape {
    int side = 3;
    int sides() const override { return 4; }
    int area() const { return side * side; }
};
struct Circle : Shape {
    double radius = 1;
};

// Which object is made is decided at run time, so that no compiler can see the fault coming.
std::unique_ptr<Shape> make(bool square) {
    if (square) return std::make_unique<Square>();
    return std::make_unique<Circle>();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool clean = mode == "clean";
    if (!clean && mode != "overflow" && mode != "bad-cast" && mode != "heap-overflow") {
        std::fprintf(stderr, "usage: sanitizer_probe clean|overflow|bad-cast|heap-overflow\n");
        return 2;
    }
    if (clean) {
#ifdef __SANITIZE_ADDRESS__
        std::printf("sanitized: yes\n");
#else
        std::printf("sanitized: no\n");
#endif
    }
    if (clean || mode == "overflow") {
        volatile int big = clean ? INT_MAX - 1 : INT_MAX;
        const int sum = big + (argc > 1 ? 1 : 0);
        std::printf("sum: %d\n", sum);
    }
    if (clean || mode == "bad-cast") {
        const std::unique_ptr<Shape> shape = make(clean);
        const auto* square = static_cast<const Square*>(shape.get());
        std::printf("area: %d\n", square->area());
    }
    if (clean || mode == "heap-overflow") {
        const std::unique_ptr<char[]> block(new char[8]);
        std::memset(block.get(), 'x', 8);
        volatile size_t at = clean ? 7 : 8;
        std::printf("byte: %d\n", block[at]);
    }
    if (!clean) std::printf("went on\n");
    std::fflush(stdout);
    return 0;
}
