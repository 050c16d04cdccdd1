#include "board/platform.h"
#include "programs/dis56/dis56cmd.h"

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::dis56_main); }
