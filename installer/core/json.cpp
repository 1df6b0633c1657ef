#include "core/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace krv {

std::string jsonString(std::string_view s) {
    const std::string v = validUtf8(s);
    std::string out = "\"";
    for (size_t i = 0; i < v.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(v[i]);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    static const char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 15];
                } else if (c == 0xE2 && i + 2 < v.size() && v[i + 1] == '\x80' && (v[i + 2] == '\xA8' || v[i + 2] == '\xA9')) {
                    out += v[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                    i += 2;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string jsonNumber(double v) {
    // JSON has no NaN or infinity; they never occur in our records, but must not break the text.
    if (!std::isfinite(v) || v == 0) return "0";
    // The fewest significant digits that read back to v. printf and strtod, not to_chars: the
    // latter's tables would add a fifth to the Windows exe for a progress figure.
    char buf[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(buf, sizeof buf, "%.*e", digits - 1, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    // buf is [-]d[<point>ddd]e<sign>xx; the point is whatever the C locale says.
    std::string out = v < 0 ? "-" : "", mantissa;
    const char* c = buf + (v < 0 ? 1 : 0);
    for (; *c != 'e'; ++c)
        if (*c >= '0' && *c <= '9') mantissa += *c;
    const int exponent = std::atoi(c + 1);
    while (mantissa.size() > 1 && mantissa.back() == '0') mantissa.pop_back();
    const int whole = exponent + 1;  // digits before the decimal point
    const int count = static_cast<int>(mantissa.size());
    if (whole <= 0) return out + "0." + std::string(-whole, '0') + mantissa;
    if (whole >= count) return out + mantissa + std::string(whole - count, '0');
    return out + mantissa.substr(0, whole) + "." + mantissa.substr(whole);
}

}  // namespace krv
