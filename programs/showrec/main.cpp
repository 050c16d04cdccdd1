#include "board/platform.h"
#include "programs/showrec/showrec.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::showrec_main); }
