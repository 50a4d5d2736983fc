# One static library per subsystem folder: every .cpp of the folder goes in,
# so adding a file never needs a CMake edit.
function(hvra_subsystem_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER _srcs EXCLUDE REGEX "/main[^/]*\\.cpp$")
  if(_srcs)
    add_library(${name} STATIC ${_srcs})
    target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# One test program per tests/<subsystem> folder (LABELS: see below). SANDBOX programs re-run
# themselves inside the sandbox runner (fresh PID, mount and network namespace)
# so that fixed paths and ports stay private and tests can run in parallel.
function(hvra_test_program name)
  cmake_parse_arguments(ARG "SANDBOX" "TIMEOUT" "DEPS;SOURCES;LABELS" ${ARGN})
  if(ARG_SOURCES)
    set(_srcs ${ARG_SOURCES})
  else()
    file(GLOB _srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${_srcs})
  if(ARG_SANDBOX)
    target_link_libraries(${name} PRIVATE hvra_testsupport_sandbox_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE hvra_testsupport ${ARG_DEPS} GTest::gtest GTest::gmock)
  # Under qemu-user every program runs several times slower.
  if(CMAKE_CROSSCOMPILING)
    set(_timeout 600)
  else()
    set(_timeout 120)
  endif()
  # TIMEOUT: seconds for a program whose cases wait out the system's own
  # delays many times over (at most five times as long under qemu-user).
  if(ARG_TIMEOUT)
    if(CMAKE_CROSSCOMPILING)
      math(EXPR _timeout "${ARG_TIMEOUT} * 5")
    else()
      set(_timeout ${ARG_TIMEOUT})
    endif()
  endif()
  # LABELS: the CTest labels of every test of the program ("slow" for the
  # cases that wait out a time limit of the system, so that a quick run can
  # leave them out with -LE slow).
  if(ARG_LABELS)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${_timeout} LABELS "${ARG_LABELS}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${_timeout})
  endif()
endfunction()

# tests/<folder>: *_test.cpp files make <folder>_tests (plain), and
# *_proc_test.cpp files make <folder>_proc_tests, run inside the sandbox.
function(hvra_test_folder folder)
  cmake_parse_arguments(ARG "" "PROC_TIMEOUT" "DEPS" ${ARGN})
  file(GLOB _all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  set(_plain ${_all})
  list(FILTER _plain EXCLUDE REGEX "_proc_test\\.cpp$")
  set(_proc ${_all})
  list(FILTER _proc INCLUDE REGEX "_proc_test\\.cpp$")
  if(_plain)
    hvra_test_program(${folder}_tests SOURCES ${_plain} DEPS ${ARG_DEPS})
  endif()
  if(_proc)
    hvra_test_program(${folder}_proc_tests SANDBOX SOURCES ${_proc} DEPS ${ARG_DEPS} TIMEOUT ${ARG_PROC_TIMEOUT})
  endif()
endfunction()

# The suite's lasting places on a box, spelled here once: the programs take
# them from box_places.h (made from src/platform/box_places.h.in), the
# install rules and the maintainer scripts from these variables. The
# configuration folder holds hvrad.conf and the lasting databases; the RAM
# disk's copies carry the same file names.
set(HVRA_CONF_DIR /etc/hvrad)
set(HVRA_MAIN_DB_NAME Halvora.db)
set(HVRA_QEG_DB_NAME HalvoraQEG.db)
set(HVRA_TRACK_DB_NAME HalvoraTrack.db)
set(HVRA_GENERAL_DB_NAME HalvoraGEN.db)
# The RAM disk's folder: the working copies of the databases (db/), the
# sockets and FIFOs of the suite's processes, the exposed configuration
# (email/). Lost at every start of the box, as it is meant to be.
set(HVRA_RAMDISK_DIR /tmp/hvra_variables)
