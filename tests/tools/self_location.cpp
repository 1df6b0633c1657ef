// Prints whether this copy of the program believes it runs directly from the temporary folder.
#include <cstdio>

#include "core/startup.h"

int main() {
    std::fputs(krv::lanceDepuisLeTemporaire() ? "temp" : "elsewhere", stdout);
    return 0;
}
