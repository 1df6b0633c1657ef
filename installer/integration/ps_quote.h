#pragma once
#include <string>
#include <string_view>

namespace krv {

// PowerShell reads five characters as a single quote: ' and the typographic ‘ ’ ‚ ‛
// (U+2018..U+201B). French folder names often hold ’ ("Jeux d’hiver"), so doubling only '
// would let such a name close the string and run the rest as code.

// text as a PowerShell single-quoted string: a quote, text with each of the five quote
// characters written twice, a quote. Nothing else needs escaping there.
std::string psQuote(std::string_view text);

}  // namespace krv
