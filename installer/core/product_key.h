#pragma once
#include <string_view>

namespace krv {

// The public key whose signature the product archive must carry. The build makes it from the
// PEM file it is given (KRV_PRODUCT_PUBLIC_KEY) into an object of its own, so that a test build
// links another. Empty when the build was given none: the archive's origin is then not checked.
struct ProductKey {
    std::string_view id;     // the first 8 bytes of the SHA-256 of point: which key signed
    std::string_view point;  // x then y, 32 bytes each
    bool builtIn() const { return !point.empty(); }
};
extern const ProductKey kProductKey;

}  // namespace krv
