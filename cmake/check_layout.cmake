# Fails when a source file of src/ reaches the wrong way:
#   - an include of a folder that is not below its own
#     (base <- host <- {console, dos, run}; dos <- sharing <- files <-
#     rewrite; log and filelist side by side above them; control on top;
#     dos <- rotate);
#   - outside src/host, a system header (anything in <...> ending in .h:
#     the C++ standard headers have no suffix) or a direct POSIX call.
#
#   cmake -DSOURCE_DIR=<src> -DFILE_LIST=<file naming one source a line> -P check_layout.cmake

cmake_minimum_required(VERSION 3.18)

set(allowed_base base)
set(allowed_host base host)
set(allowed_console base host console)
set(allowed_dos base host dos)
set(allowed_run base host run)
set(allowed_sharing base host dos sharing)
set(allowed_files base host dos sharing files)
set(allowed_rewrite base host dos sharing files rewrite)
set(allowed_log base host console dos sharing files run log)
set(allowed_filelist base host console dos sharing files rewrite run filelist)
set(allowed_control base host console dos sharing files rewrite run log filelist control)
set(allowed_rotate base host dos rotate)
set(folders base host console dos run sharing files rewrite log filelist control rotate)

# The calls that would reach the system without a seam.
set(system_calls "realpath|getcwd|isatty|clock_gettime|sigaction|ioctl|tcgetattr|tcsetattr|getxattr|flock|fcntl|poll|nanosleep|mkdtemp|mkostemp|mkstemp|mkdir|rmdir|unlink|rename|chmod|chown|fchmod|fchown|dup|fstat|getpid|geteuid")

file(STRINGS "${FILE_LIST}" files)
set(problems "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[a-z_]+" folder "${file}")
  if(NOT folder IN_LIST folders)
    list(APPEND problems "${file}: not in one of the folders ${folders}")
    continue()
  endif()
  file(READ "${SOURCE_DIR}/${file}" content)
  string(REGEX REPLACE "//[^\n]*" "" code "${content}")

  string(REGEX MATCHALL "#[ \t]*include[ \t]*\"[a-z_]+/" project_includes "${code}")
  foreach(include IN LISTS project_includes)
    string(REGEX REPLACE ".*\"([a-z_]+)/" "\\1" included "${include}")
    if(included IN_LIST folders AND NOT included IN_LIST allowed_${folder})
      list(APPEND problems "${file}: includes ${included}/, which ${folder}/ may not reach")
    endif()
  endforeach()

  if(NOT folder STREQUAL "host")
    string(REGEX MATCHALL "#[ \t]*include[ \t]*<[^>]*\\.h>" system_includes "${code}")
    foreach(include IN LISTS system_includes)
      list(APPEND problems "${file}: ${include} (only host/ includes system headers)")
    endforeach()
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_.>])(${system_calls})[ \t]*\\(|(^|[^A-Za-z0-9_])::(write|read|open|close|raise|signal)[ \t]*\\("
           calls "${code}")
    foreach(call IN LISTS calls)
      string(REGEX REPLACE "^[^A-Za-z0-9_:]" "" call "${call}")
      list(APPEND problems "${file}: calls ${call}...) (only host/ calls the system)")
    endforeach()
  endif()
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "The layout of src/ is broken:\n  ${text}")
endif()
