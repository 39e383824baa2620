# Runs the layout check on one small file at a time and expects it to
# refuse exactly the ones that reach the wrong way, naming what it found.
#   cmake -DCHECK=<check_layout.cmake> -DFIXTURES=<this folder> -DWORK=<dir> -P check_layout_test.cmake

cmake_minimum_required(VERSION 3.18)

# file | what the check must report ("" when it must pass)
set(cases
  "console/wrong_way.cc|includes files/, which console/ may not reach"
  "files/system_header.cc|#include <fcntl.h> (only host/ includes system headers)"
  "log/system_call.cc|calls realpath("
  "log/system_call.cc|calls ::write("
  "log/system_call.cc|calls mkdtemp("
  "host/upward.cc|includes console/, which host/ may not reach"
  "rotate/beside_control.cc|includes control/, which rotate/ may not reach"
  "rewrite/beside_log.cc|includes log/, which rewrite/ may not reach"
  "dos/upward.cc|includes sharing/, which dos/ may not reach"
  "log/beside_filelist.cc|includes filelist/, which log/ may not reach"
  "run/upward.cc|includes log/, which run/ may not reach"
  "filelist/fine.cc|")

file(MAKE_DIRECTORY "${WORK}")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 file)
  list(LENGTH parts count)
  set(expected "")
  if(count GREATER 1)
    list(GET parts 1 expected)
  endif()
  file(WRITE "${WORK}/files.txt" "${file}\n")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${FIXTURES} -DFILE_LIST=${WORK}/files.txt -P ${CHECK}
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      list(APPEND failures "${file} was refused:\n${output}")
    endif()
  else()
    string(FIND "${output}" "${expected}" at)
    if(result EQUAL 0 OR at EQUAL -1)
      list(APPEND failures "${file}: expected a refusal naming '${expected}', got (${result}):\n${output}")
    endif()
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
