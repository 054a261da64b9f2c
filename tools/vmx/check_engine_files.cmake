# Runs the engine's driver tests with KV_KEEP_CHECKED_FILES set, so that
# every data file they leave behind (and that the in-process check passed) is
# kept, then runs the real `vmx check` over each of them. Fails when vmx
# finds a problem in any of them, or when no file was kept at all.
#
#   cmake -DENGINE_TESTS=... -DVMX=... -DDIR=... -DFILTER=A.*:B.* -P check_engine_files.cmake
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")
set(ENV{KV_KEEP_CHECKED_FILES} "${DIR}")
# The tests' own results are reported by their own CTest entries. Each
# pattern of the filter runs on its own, so that a test that crashes costs
# only the files of its own suite.
string(REPLACE ":" ";" patterns "${FILTER}")
foreach(pattern IN LISTS patterns)
  execute_process(COMMAND "${ENGINE_TESTS}" "--gtest_filter=${pattern}" "--gtest_brief=1"
                  OUTPUT_QUIET ERROR_QUIET TIMEOUT 120)
endforeach()
file(GLOB kept "${DIR}/*")
list(LENGTH kept count)
if(count EQUAL 0)
  message(FATAL_ERROR "the engine tests left no data file to check")
endif()
set(failed 0)
foreach(f IN LISTS kept)
  execute_process(COMMAND "${VMX}" check "${f}" RESULT_VARIABLE rc OUTPUT_VARIABLE out
                  ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(SEND_ERROR "vmx check ${f}: exit ${rc}\n${out}${err}")
    math(EXPR failed "${failed} + 1")
  endif()
endforeach()
message(STATUS "vmx check: ${count} files, ${failed} with problems")
if(failed GREATER 0)
  message(FATAL_ERROR "vmx check found problems in ${failed} of ${count} files")
endif()
