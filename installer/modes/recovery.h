#pragma once
#include <string>

#include "core/pause.h"
#include "platform/run_context.h"

namespace krv {

// What every run mode does first once it holds the setup lock (never before: the journal may
// belong to a setup still running): a run of this setup killed in the middle of an install is
// finished or undone for each folder this run may touch (dirArg, "-dir" as given, made
// absolute; the registered folder; the default one). What happened, or why it could not, goes to log;
// an install into a folder still left half done stops on its own error later.
void recoverInterruptedRuns(const std::string& dirArg, const RunContext& ctx, const Pause& pause = sleepFor);

}  // namespace krv
