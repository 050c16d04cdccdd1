/*
 * Starts the flash programmer: run_program receives the command line, kelflash_main and the help
 * record built here.
 */
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/kelflash/kelflash.h"

namespace {

// These texts only describe the options; scan_options parses them. It also takes capitals and a
// trailing '-', so "-e- -e" ends with erase off, because the left one is read last.
constexpr kel2::HelpOption kOptions[] = {
    {"-s0 ... -s7", "the flash segment, a decimal number after -s (required)"},
    {"-e", "erase the segment only; no file needed"},
    {"-g", "after programming, restart the DSP from the flash and check that it says 056002"},
    {"-m", "with -g: open the DSP memory console after a good restart"},
    {"-n", "dry run: check the file and show the P words and the image's CRC-32, without touching the board"},
};

// The usage line is spelled out apart from kUsage, so a change to it has to be made in both
// places.
constexpr kel2::ProgramHelp kHelp{
    .name = "kelflash",
    .usage = "Use: KELFLASH <file{.lod}> -s#segm <opt>",
    .summary =
        "Writes a DSP program from a .lod load file into a 16 KB segment of the board's flash: it "
        "boots the flash loader flash.lod (from the current directory) into the DSP, which erases the "
        "segment and programs the 16384-byte image it is sent. The file's extension is always replaced "
        "by .lod; options are read from the last argument to the first, so the leftmost wins.",
    .options = kOptions,
    .reaches = kel2::kBoard,
};

}  // namespace

int main(int argc, char** argv) { return kel2::run_program(argc, argv, kel2::kelflash::kelflash_main, kHelp); }
