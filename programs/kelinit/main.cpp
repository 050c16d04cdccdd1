#include "board/platform.h"
#include "programs/kelinit/kelinit.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::kelinit::kelinit_main); }
