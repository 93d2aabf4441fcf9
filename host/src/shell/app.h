// The application: single instance, start-up and the hand-off from later launches.
#pragma once

#include "core/launch_path.h"

namespace zel::shell {

// Builds the application and runs it until the window "main" closes. Answers the exit
// status: 0 normally and for a later launch that handed over to the running one.
int run_app(int argc, char** argv, const OpenedFile& opened_file);

}  // namespace zel::shell
