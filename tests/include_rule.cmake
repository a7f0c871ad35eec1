# The code above the seam includes nothing of the platform folder but the
# seam itself, so that it cannot come to depend on one layer.
#   cmake -DSOURCE_DIR=... -P include_rule.cmake
set(broken "")
foreach(folder cli scope sessions text)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" included "${line}")
      if(included MATCHES "(^|/)platform/" AND NOT included STREQUAL "platform/platform.h")
        list(APPEND broken "${file} includes ${included}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " lines)
  message(FATAL_ERROR "Above the seam, only platform/platform.h may be included:\n  ${lines}")
endif()
