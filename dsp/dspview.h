// The DSP memory console of KELTEST and KELFLASH: operator lines from
// standard input read and write the DSP's memories through the running
// program's host-port variant (dsp/hostport.h), while the DSP runs a
// program that serves the memory-service host commands.
//
// DSPview prints the prompt ">" (no line end), reads a line, runs it and
// repeats.  The command is the line's first non-blank character, in either
// case; s is x, y or p (either case), ':' follows it directly, numbers are
// hexadecimal and separated by blanks:
//   i s:addr          one word, "%06lx\n"
//   o s:addr val      write one word; prints nothing
//   d s:addr [n]      n words (default 40 hex) read into DSPBUF and listed,
//                     "%04x:" before every eighth, " %06lx" each, a line end
//                     after every eighth (a last short line has none)
//   f s:addr val [n]  fill n words (default 1) with val; prints nothing
//   q                 leave
// Any other first character, an empty line too, prints the two help lines.
// A bad space letter, no ':', an unreadable address or (o, f) value prints
// "ERR\n" and sends nothing.  A count that is missing or unreadable takes
// the default.  Addresses are used modulo 0x10000.
//
// Decisions where the console's limits are open:
//   - a dump count above 0x2000 (the 8192 words of DSPBUF) is cut to 0x2000;
//   - a fill count above 0xFFFF (the most one fill request carries) is cut
//     to 0xFFFF;
//   - a line longer than 127 characters is cut there (the rest of it is
//     dropped, not read as a further line); a NUL byte ends the line;
//   - the end of standard input leaves the console as q does;
//   - a request that fails (the DSP stops answering, or in KELTEST enters
//     debug mode) has had the host port's own message; the command then
//     prints nothing more (no word, no listing) and the console goes on;
//   - a word the DSP sent before a request (i, o, d, f) asked for one is
//     no answer: it is taken and dropped (at most 64 before one command),
//     with a line on standard error naming the count and the last word, so
//     a program out of step (its code overwritten) never shows a stale
//     word as the answer.
//
// Result: 0 (after q or the end of input).
#pragma once

namespace kel2 {

int DSPview();

}  // namespace kel2
