# The package's version, run at every build (cmake -P): the upstream version
# of the project, then a Debian revision that counts the commits of the
# tree's history, so that every package made from a later commit is newer
# (dpkg --compare-versions) and one tree always gives the same version. A
# tree with changes not yet committed is "+dirty" after its commit's count:
# newer than that commit, older than the next. Without a history (a tree
# from an archive) the revision is 0, older than every counted one.
#   -DSOURCE_DIR=... -DUPSTREAM=3.0.18 -DCHANGELOG=... [-DOUT_DIR=...]
# Prints the version; with OUT_DIR writes OUT_DIR/version and the changelog
# whose newest entry carries it (OUT_DIR/changelog, changelog.gz as
# dh_compress makes it), each only when it changes.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-list --count HEAD
                OUTPUT_VARIABLE _count OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _rc ERROR_QUIET)
if(NOT _rc EQUAL 0 OR NOT _count MATCHES "^[0-9]+$")
  set(_revision 0)
else()
  set(_revision ${_count})
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE _changes RESULT_VARIABLE _rc ERROR_QUIET)
  if(_rc EQUAL 0 AND NOT _changes STREQUAL "")
    string(APPEND _revision "+dirty")
  endif()
endif()
set(_version "${UPSTREAM}-${_revision}")

if(NOT OUT_DIR)
  message("${_version}")
  return()
endif()
include("${CMAKE_CURRENT_LIST_DIR}/write-if-changed.cmake")
write_if_changed("${OUT_DIR}/version" "${_version}\n")
file(READ "${CHANGELOG}" _log)
string(REGEX REPLACE "^halvora \\([^)]*\\)" "halvora (${_version})" _log "${_log}")
write_if_changed("${OUT_DIR}/changelog" "${_log}")
if(NOT EXISTS "${OUT_DIR}/changelog.gz" OR "${OUT_DIR}/changelog" IS_NEWER_THAN "${OUT_DIR}/changelog.gz")
  execute_process(COMMAND gzip -9n -c "${OUT_DIR}/changelog" OUTPUT_FILE "${OUT_DIR}/changelog.gz" RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${OUT_DIR}/changelog failed")
  endif()
endif()
