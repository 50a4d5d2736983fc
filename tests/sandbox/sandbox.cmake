# The sandbox runner, built as <build>/tests/hvra-sandbox: the process tests
# and the demo run in it. tests/CMakeLists.txt includes this file, and so does
# the top level when the tests are not built (the tree `make demo` makes).
#
# It runs on the build machine: in a cross build it is made with the host's
# compiler, and it starts the target's test programs through the emulator
# (HVRA_TARGET_EMULATOR in tests/CMakeLists.txt).
set(_sandbox_source ${PROJECT_SOURCE_DIR}/tests/sandbox/hvra_sandbox.cpp)
if(CMAKE_CROSSCOMPILING)
  find_program(HVRA_HOST_CXX NAMES c++ g++ REQUIRED NO_CMAKE_FIND_ROOT_PATH)
  set(_sandbox ${PROJECT_BINARY_DIR}/tests/host/hvra-sandbox)
  add_custom_command(
    OUTPUT ${_sandbox}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/tests/host
    COMMAND ${HVRA_HOST_CXX} -std=c++20 -O2 -Wall -Wextra -Wshadow -Wformat=2 ${_sandbox_source} -o ${_sandbox}
    DEPENDS ${_sandbox_source}
    COMMENT "Building the host's sandbox runner"
    VERBATIM)
  add_custom_target(hvra-sandbox DEPENDS ${_sandbox})
  set(HVRA_SANDBOX_PATH ${_sandbox})
  # The emulator and its arguments, blank-separated.
  list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " _emulator)
else()
  add_executable(hvra-sandbox ${_sandbox_source})
  set_target_properties(hvra-sandbox PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  # The runner is equipment, not code under test: the sanitizer tree builds
  # it plain. Instrumented, its outer process ran the leak checker at its exit
  # while it still shares the sandbox's mount namespace (the two-box rig
  # reaches a box's namespaces through that process) and its children go into
  # the sandbox's PID namespace, which has ended by then: the checker can fork
  # no tracer there (ENOMEM) and would not find itself in that /proc, so every
  # sandboxed program's run failed after its tests had passed.
  if(HVRA_SANITIZE)
    target_compile_options(hvra-sandbox PRIVATE -fno-sanitize=all)
    target_link_options(hvra-sandbox PRIVATE -fno-sanitize=all)
  endif()
  set(HVRA_SANDBOX_PATH $<TARGET_FILE:hvra-sandbox>)
  set(_emulator "")
endif()
