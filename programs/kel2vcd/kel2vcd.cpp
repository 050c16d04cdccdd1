#include "programs/kel2vcd/kel2vcd.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "board/outfile.h"
#include "board/platform.h"
#include "board/program_help.h"
#include "programs/kel2vcd/trace_reader.h"
#include "programs/kel2vcd/trace_vcd.h"

namespace kel2 {

const char kKel2vcdUsage[] = "usage: kel2vcd [-b] TRACE [OUT.vcd]\n";

namespace {

int usage_error(const char* what) {
  con_eprintf("kel2vcd: %s\n%s", what, kKel2vcdUsage);
  return 1;
}

std::string default_output(const std::string& trace) {
  std::filesystem::path p(trace);
  return p.filename().replace_extension(".vcd").string();
}

}  // namespace

int kel2vcd_main(int argc, char** argv) {
  bool split = false;
  std::string trace, outname;
  int positional = 0;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    // An argument naming an existing file is a file, whatever it starts with.
    if (a.size() > 1 && a[0] == '-' && !std::filesystem::exists(a)) {
      if (a == "-b") {
        split = true;
        continue;
      }
      return usage_error(("unknown option " + std::string(a)).c_str());
    }
    if (positional == 0) trace = a;
    else if (positional == 1) outname = a;
    else return usage_error("a trace and an output, no more");
    ++positional;
  }
  if (trace.empty()) return usage_error("which trace?");
  if (outname.empty()) outname = default_output(trace);

  // A named pipe nobody writes would block here for ever.
  struct stat tst;
  if (::stat(trace.c_str(), &tst) == 0 && !S_ISREG(tst.st_mode) && !S_ISDIR(tst.st_mode)) {
    con_eprintf("kel2vcd: cannot read %s: not a regular file\n", trace.c_str());
    return 1;
  }
  std::ifstream in(trace, std::ios::binary);
  std::error_code ec;
  if (!in || std::filesystem::is_directory(trace, ec)) {
    con_eprintf("kel2vcd: cannot read %s: %s\n", trace.c_str(), std::strerror(errno ? errno : EISDIR));
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  std::vector<TraceOp> ops;
  TraceError err;
  if (!read_trace(text.str(), ops, err)) {
    con_eprintf("kel2vcd: %s:%zu: %s\n", trace.c_str(), err.line, err.what.c_str());
    return 1;
  }
  if (ops.empty()) {
    con_eprintf("kel2vcd: %s: an empty trace\n", trace.c_str());
    return 1;
  }

  const bool to_stdout = outname == "-";
  if (!to_stdout && std::filesystem::exists(outname, ec) && std::filesystem::equivalent(outname, trace, ec)) {
    con_eprintf("kel2vcd: %s would replace the trace\n", outname.c_str());
    return 1;
  }
  // A file is written under a temporary name and renamed into place when
  // complete; a character device (/dev/null, a terminal) is written as it
  // is and never removed; anything else that is not a regular file (a
  // directory, a named pipe) is refused.
  OutputFile file;
  FilePtr device;
  std::FILE* out = nullptr;
  struct stat st;
  if (to_stdout) {
    out = con_out();
  } else if (::stat(outname.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
    device.reset(std::fopen(outname.c_str(), "w"));
    out = device.get();
    if (!out) {
      con_eprintf("kel2vcd: cannot write %s: %s\n", outname.c_str(), std::strerror(errno));
      return 1;
    }
  } else if (file.open_host(outname)) {
    out = file.get();
  } else {
    con_eprintf("kel2vcd: cannot write %s: %s\n", outname.c_str(), file.error().c_str());
    return 1;
  }
  VcdOptions opt;
  opt.version = version_line("kel2vcd");
  opt.comment = "port traffic of " + std::filesystem::path(trace).filename().string();
  opt.split_vectors = split;
  bool ok = trace_to_vcd(ops, out, opt);
  if (device && std::fclose(device.release()) != 0) ok = false;
  if (!ok) file.discard();                                // the old file, if any, stays as it was
  else if (file.is_open() && !file.commit()) ok = false;  // a failed commit leaves no temporary behind
  if (!ok) {
    con_eprintf("kel2vcd: cannot write %s\n", outname.c_str());
    return 1;
  }
  return 0;
}

}  // namespace kel2
