#include "board/platform.h"
#include "programs/dsp56dbg/dsp56dbg.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::dsp56dbg::dsp56dbg_main); }
