#pragma once

#include "widget/host/HostOptions.h"

namespace pimo::widget {

// Runs the widget host as the command line asks, inside a running QApplication, and gives the
// exit status: 0 when done, 1 when it failed (with the reason on standard error).
int runHostProgram(const HostOptions& options);

}  // namespace pimo::widget
