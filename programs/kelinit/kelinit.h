// KELINIT: brings the board up after power-on and reports in a few lines.
#pragma once

namespace kel2::kelinit {

// The whole program: option scan, detection, FPGA configuration, self-tests,
// DSP start.  Returns the exit code: 1 when the board is not found or the
// FPGA could not be configured, else 0.
int kelinit_main(int argc, char** argv);

}  // namespace kel2::kelinit
