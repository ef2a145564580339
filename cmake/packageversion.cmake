# Read by cpack when it makes the package: the package's version is the
# program's, then the date and number of the commit the tree is at, so that
# every later build installs over an earlier one ("6.0+20261213.1234"). A
# tree without git history gives the date of the packaging instead.
# VELTRA_PACKAGE_VERSION (cmake -D) or CPACK_VELTRA_PACKAGE_VERSION (cpack -D)
# names one outright.
if(CPACK_VELTRA_PACKAGE_VERSION)
  set(CPACK_PACKAGE_VERSION ${CPACK_VELTRA_PACKAGE_VERSION})
elseif(NOT CPACK_PACKAGE_VERSION MATCHES "\\+")
  find_program(_git git)
  set(_date "")
  set(_count "")
  if(_git)
    execute_process(COMMAND ${_git} -C ${CPACK_VELTRA_SOURCE_DIR} log -1 --format=%cd --date=format:%Y%m%d
                    OUTPUT_VARIABLE _date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${_git} -C ${CPACK_VELTRA_SOURCE_DIR} rev-list --count HEAD
                    OUTPUT_VARIABLE _count OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  if(NOT _date MATCHES "^[0-9]+$" OR NOT _count MATCHES "^[0-9]+$")
    string(TIMESTAMP _date "%Y%m%d" UTC)
    set(_count 0)
  endif()
  set(CPACK_PACKAGE_VERSION "${CPACK_PACKAGE_VERSION}+${_date}.${_count}")
endif()
set(CPACK_DEBIAN_PACKAGE_VERSION ${CPACK_PACKAGE_VERSION})
