#include "board/platform.h"
#include "programs/lurk/lurk.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::lurk::lurk_main); }
