# Fails when a source under ROOT includes a header by a path that climbs out
# of its folder ("../"), which would reach a layer its include folders hide.
file(GLOB_RECURSE sources ${ROOT}/*.h ${ROOT}/*.cpp)
set(offenders "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  if(lines)
    list(APPEND offenders "${source}: ${lines}")
  endif()
endforeach()
if(offenders)
  list(JOIN offenders "\n" text)
  message(FATAL_ERROR "includes that climb out of their folder:\n${text}")
endif()
