// TABGEN's file and array names.
#include <cctype>
#include <cstring>
#include <string>

#include "board/dosfile.h"
#include "programs/tabgen/tabgen.h"

namespace kel2 {

TabName sourc;
TabName destc;
TabName tabnam;

namespace {

// The name up to the first '.' of its last component.
std::string before_dot(std::string_view name) {
  DosName n = dos_split(name);
  std::string file = n.base + n.ext;
  return n.drive + n.dir + file.substr(0, file.find('.'));
}

// Copies `text` with its terminating zero into `buf`; 1 if it does not fit.
int setname(TabName& buf, std::string_view text) {
  if (text.size() >= buf.size()) return 1;
  std::memcpy(buf.data(), text.data(), text.size());
  buf[text.size()] = '\0';
  return 0;
}

int setname_ext(TabName& buf, std::string_view base, std::string_view ext) {
  std::string s(base);
  s += ext;
  return setname(buf, s);
}

}  // namespace

int formsource(std::string_view arg) { return setname_ext(sourc, before_dot(arg), ".lod"); }

int formdest(std::string_view arg) { return setname_ext(destc, before_dot(arg), ".i"); }

int formdest_from_source() { return formdest(sourc.data()); }

int formtabname(std::string_view arg) {
  std::string s(arg);
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return setname(tabnam, s);
}

void tabgen_reset() {
  setname(sourc, "vesp56.lod");
  setname(destc, "vesp56.i");
  setname(tabnam, "DSPTAB");
  lpos = 0;
}

}  // namespace kel2
