#include "board/platform.h"
#include "programs/tdis/tdis.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::tdis::tdis_main); }
