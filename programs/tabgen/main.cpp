#include "board/platform.h"
#include "programs/tabgen/tabgen.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::tabgen_main); }
