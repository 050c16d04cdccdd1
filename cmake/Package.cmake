# The Debian package kel2-tools_VERSION_ARCH.deb (cpack -G DEB in a build
# directory, or the "package" presets): the programs, the board files and
# the manual pages under /usr, dependencies computed by dpkg-shlibdeps.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kel2-tools)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "KEL2 toolset developers <kel2-tools@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for the KEL2 DSP56002/transputer/FPGA ISA board")
# CPack puts the summary in front as the synopsis line.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "PC-side programs for the KEL2 board (C012 link adapter and T425\n"
  "transputer, DSP56002 with host and OnCE ports, an FPGA that captures PC\n"
  "bus cycles, dual-ported QRAM): board bring-up, DSP loader, disassembler,\n"
  "file converters and a trace-to-waveform converter. They run on a\n"
  "simulated board by default, or on a real card through /dev/port and\n"
  "/dev/mem.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only the programs, board files and pages: no test or benchmark parts.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
