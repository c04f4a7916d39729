// The process start: a window when a display can be reached, a run without one for hidden mode
// when none can.
#pragma once

namespace marrowby {

// The whole program; returns the exit code.
int RunProgram(int argc, char** argv);

}  // namespace marrowby
