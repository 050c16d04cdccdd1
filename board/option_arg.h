// Telling options from file names on a command line.
//
// As on DOS, an option begins with '-' or '/'.  On the host '/' also begins
// an absolute path, so an argument beginning with '/' is a file name when it
// names an existing file or directory, or when it holds a second '/'
// ("/home/me/design.bit", even if it does not exist yet): no option of the
// programs has a '/' after its first character.  Every other argument
// beginning with '/' or '-' is an option.
#pragma once

namespace kel2 {

bool is_option_arg(const char* arg);

}  // namespace kel2
