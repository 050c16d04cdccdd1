// A simulated board for the FPGA tests: console capture, board options,
// design files and a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/board.h"
#include "board/trace.h"
#include "fpga/fpga.h"
#include "sim/design/bit_file.h"
#include "sim/design/fpga_format.h"
#include "sim/models/fpga.h"
#include "sim/sim_board.h"
#include "sim/sim_platform.h"

namespace fpgatest {

namespace ff = kel2::sim::fpga_format;

inline std::string board_file(const char* name) {
  return std::string(KEL2_BINARY_DIR) + "/boardfiles/KEL2/" + name;
}

inline std::vector<std::uint8_t> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline std::vector<std::uint8_t> design_stream() { return ff::build_stream(ff::kel2x_design()); }

class FpgaBoard : public testing::Test {
 protected:
  void SetUp() override {
    out_ = open_memstream(&out_buf_, &out_size_);
    err_ = open_memstream(&err_buf_, &err_size_);
    kel2::con_redirect(out_, err_);
    char tmpl[] = "/tmp/fpga_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // A clearing time of 100 us: with 1 us per poll, 99 polls see INIT/ERR low.
    set({"fpga_clear_us=100"});
    // The board check samples HWxmode (1 on the card: the mode line is inverted).
    kel2::mode_line_follows(kel2::HWxmode);
  }
  void TearDown() override {
    kel2::con_redirect(nullptr, nullptr);
    std::fclose(out_);
    std::fclose(err_);
    std::free(out_buf_);
    std::free(err_buf_);
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }

  // Everything printed to standard output since the last call.
  std::string out() {
    std::fflush(out_);
    std::string s(out_buf_, out_size_);
    std::fseek(out_, 0, SEEK_SET);
    out_size_ = 0;
    return s;
  }
  std::string err() {
    std::fflush(err_);
    return std::string(err_buf_, err_size_);
  }

  void set(const std::vector<std::string>& assignments) {
    std::string e;
    ASSERT_TRUE(tb_.board().options().apply(tb_.state(), assignments, e)) << e;
  }

  std::string write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  // A bitstream file of the board design with its data replaced by `stream`.
  std::string bit_file(const std::string& name, const std::vector<std::uint8_t>& stream) {
    return write_file(name, ff::make_bit_file(ff::kel2x_design(), stream));
  }

  kel2::sim::FpgaState& fpga() { return tb_.state().fpga; }
  std::uint64_t accesses() { return tb_.state().bus.live.accesses; }
  std::uint64_t now_us() { return tb_.board().now_ns() / 1000; }

  // Installs a tracing platform over the board; trace() returns its lines.
  void start_trace() {
    trace_ = open_memstream(&trace_buf_, &trace_size_);
    saved_ =
        kel2::platform_install(kel2::make_tracing_platform(kel2::sim::make_sim_platform(tb_.board()), trace_));
  }
  std::string stop_trace() {
    kel2::platform().shutdown();
    kel2::platform_install(std::move(saved_));
    std::string s(trace_buf_, trace_size_);
    std::free(trace_buf_);
    return s;
  }

  kel2::sim::ScopedTestBoard tb_;
  std::string dir_;

 private:
  std::FILE* out_ = nullptr;
  std::FILE* err_ = nullptr;
  char* out_buf_ = nullptr;
  char* err_buf_ = nullptr;
  std::size_t out_size_ = 0;
  std::size_t err_size_ = 0;
  std::FILE* trace_ = nullptr;
  char* trace_buf_ = nullptr;
  std::size_t trace_size_ = 0;
  std::unique_ptr<kel2::Platform> saved_;
};

}  // namespace fpgatest
