// Options and file names on a command line.
#include "board/option_arg.h"

#include <gtest/gtest.h>

namespace kel2 {
namespace {

TEST(OptionArg, SlashWordsAreOptionsUnlessTheyArePaths) {
  struct Case {
    const char* arg;
    bool option;
  };
  // A second slash makes a word a path even if nothing exists there, as in "/rt/". With a single
  // slash the host decides: "/tmp" exists and is a path, "/no-such-file-here" does not and is an
  // option.
  for (const Case& c : {Case{"-rt", true}, Case{"-", true}, Case{"/rt", true}, Case{"/rf-", true},
                        Case{"/no-such-file-here", true}, Case{"/tmp", false}, Case{"/", false},
                        Case{"/home/me/design.bit", false}, Case{"/rt/", false}, Case{"design.bit", false},
                        Case{"C:\\KEL2\\kel2x.bit", false}, Case{"", false}}) {
    EXPECT_EQ(is_option_arg(c.arg), c.option) << c.arg;
  }
}

}  // namespace
}  // namespace kel2
