/*
 * Turns an Error into a process exit status through a small table, with success decided by the
 * empty text whatever the kind says.
 */
#include "core/exit_status.h"

namespace krv {
namespace {

struct KindStatus {
    ErrorKind kind;
    int status;
};
constexpr KindStatus kStatuses[] = {
    {ErrorKind::other, 1},   {ErrorKind::refused, 2}, {ErrorKind::network, 3}, {ErrorKind::disk, 4},
    {ErrorKind::inUse, 5},   {ErrorKind::npm, 6},     {ErrorKind::busy, 7},    {ErrorKind::leftovers, 8}, {ErrorKind::untrusted, 9},
};

}  // namespace

int exitStatusFor(const Error& e) {
    if (e.ok()) return 0;
    for (const KindStatus& k : kStatuses)
        if (k.kind == e.kind) return k.status;
    // Covers a kind that has no row in the table.
    return 1;
}

}  // namespace krv
