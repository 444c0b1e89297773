# The Windows stub travels inside every installer, so it is built small:
# included by the top-level CMakeLists.txt after every target exists.
#
# - The code the stub links is built for size (-Os), with every function in a
#   section of its own, so that the link collects what nothing calls. The
#   reader and the decoders are the exception: their loops are the stub's
#   running time, and they stay at -O2.
# - Without exceptions or unwind tables: nothing in the stub throws, and the
#   run-time's exception support (unwinder, terminate handler, demangler)
#   is most of what a static C++ link would otherwise add.
# - Static locals without the thread-safe guard: the stub runs on one thread.
# - Linked stripped, with unused sections collected. zkpack builds in this
#   same file (tools/zkpack/CMakeLists.txt).
#
# -fdata-sections is left out: MinGW's GCC then places zero-filled objects
# such as the reader's record in .data, where they take their size on disk.
# zkpack and the Win32 fuzz replay link the reader and the platform layer
# built this way too; they call them through C-style interfaces that no
# exception crosses.
if(NOT WIN32)
  return()
endif()

set(zk_stub_code_targets
  zk_platform zk_ui zk_arj zk_framework zk_framework_entry zk_launcher zk_unpackui zkstub)
foreach(target ${zk_stub_code_targets})
  target_compile_options(${target} PRIVATE
    -Os -ffunction-sections -fno-exceptions -fno-asynchronous-unwind-tables -fno-threadsafe-statics)
endforeach()

# The hot files of the reader: source options come after the target's, so
# -O2 wins over -Os for them.
get_target_property(zk_arj_dir zk_arj SOURCE_DIR)
set_source_files_properties(
  ${zk_arj_dir}/bitio.cpp
  ${zk_arj_dir}/crc32_x86.cpp
  ${zk_arj_dir}/decode13.cpp
  ${zk_arj_dir}/decode4.cpp
  ${zk_arj_dir}/input.cpp
  ${zk_arj_dir}/reader.cpp
  ${zk_arj_dir}/state.cpp
  TARGET_DIRECTORY zk_arj
  PROPERTIES COMPILE_OPTIONS -O2)

target_link_options(zkstub PRIVATE -s -Wl,--gc-sections)
