#include "board/platform.h"
#include "programs/hostboot/hostboot.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::hostboot::hostboot_main); }
