/*
 * Passes hylpm_main to run_program with a constant help record that describes both forms of the
 * command, saving and analysing. Nothing is parsed here.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/hylpm/hylpm.h"

namespace {

// The defaults quoted in these texts are copies of kDefaultLength and of the starting base in
// save, and do not follow when those change.
constexpr kel2::HelpOption kOptions[] = {
    {"save",
     "save FILE [-l BASE] [-x ROUTE] [LENGTH]: LENGTH (hex, default 10000) bytes of target memory "
     "from 80000000 into the image FILE, peeks only"},
    {"-l", "with save: the link adapter's base port in hex (default 250, or TRANSPUTER)"},
    {"-x", "with save: route over these links (up to five digits 0-3) through ROM monitors"},
    {"-y", "with an image: the symbol table file, loaded at the analyser's first entry"},
};

constexpr kel2::HelpEnv kEnv[] = {
    {"TRANSPUTER", "with save: the link base, #hex or decimal (-l overrides it)"},
};

// The usage line is also held as kUsage in hylpm.cpp, which is what a bad command line prints, so
// a changed option has to be edited in both places.
constexpr kel2::ProgramHelp kHelp{
    .name = "hylpm",
    .usage = "usage: hylpm save FILE [-l BASE] [-x ROUTE] [LENGTH] | hylpm FILE [-y SYMBOLS]",
    .summary =
        "Post-mortem analysis of a halted HYL system away from the bench. save reads the target's memory "
        "over the link (as LURK does, peeks only) into an image file; given an image, hylpm runs LURK's "
        "analyser (the \"HYLmon> \" prompt of TW) on it, with the reads served from the file. Of LURK's "
        "commands only those that read run there; resets are answered with one line.",
    .options = kOptions,
    .environment = kEnv,
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::hylpm::hylpm_main, kHelp); }
