#include "board/platform.h"
#include "programs/bittab/bittab.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::bittab_main); }
