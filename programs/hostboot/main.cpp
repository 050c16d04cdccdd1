/*
 * Passes hostboot_main to run_program together with a constant help record, so the command's
 * description is plain data here and the load itself is elsewhere.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/hostboot/hostboot.h"

namespace {

constexpr kel2::HelpOption kOptions[] = {
    {"-run", "start the loaded program (any second argument beginning with -r or -R does)"},
};

// The designated initialisers must stay in the order in which ProgramHelp declares its members, or
// the record does not compile.
constexpr kel2::ProgramHelp kHelp{
    .name = "hostboot",
    .usage = "Use: HOSTBOOT filename[.lod] <-run>",
    .summary =
        "Loads a DSP56002 program from a .lod load file into the board's DSP over the host port: "
        "it boots the DSP with its own preboot program, sends the file record by record with a "
        "checksum per record, and then starts the program or stops the DSP. The file's extension "
        "is always replaced by .lod.",
    .options = kOptions,
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::hostboot::hostboot_main, kHelp); }
