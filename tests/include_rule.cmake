# The program's folders are floors, each including only from its own and
# those below it (cli/, scope/, sessions/, report/, text/, from the top), so
# that a change to one never reaches up into the floors that use it. The
# code above the seam includes nothing of the platform folder but the
# seam itself, so that it cannot come to depend on one layer; a layer, below
# the seam, includes nothing of the program above it (cli/, scope/,
# sessions/, report/), only the seam and the text helpers; within a layer,
# only its readers of this computer (its local/ room) and its main file
# (<layer>_platform.cpp, which chooses this computer or another server)
# include local/, so that the rules that the local and remote paths share,
# and the remote path itself, never come to read this computer; and only the
# JSON writer's own file knows JSON, so that no other part asks which writer
# was chosen and writes JSON of its own:
# - only report/json_writer.cpp includes report/json_writer.h;
# - only it holds JSON's syntax in a string: a quoted key before a colon
#   ("type": or \"type\":) or the \u escape ("\\u");
# - only it names the keys that belong to JSON alone (not_found,
#   client_address, initial_program, logon_time, idle_seconds, failed) as
#   strings, and the table of session fields beside it, whose rows give
#   each field's key as they give its text report's line: the table holds
#   no JSON syntax, and no other file reads its keys (jsonKey).
# Comments are not looked at.
#   cmake -DSOURCE_DIR=... -P include_rule.cmake
set(json_writer "report/json_writer.cpp")
set(field_table "report/session_fields.h")
set(broken "")

# The paths that `file` includes, in the list named `out`.
function(included_paths file out)
  file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  set(paths "")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*" "\\1" included "${line}")
    list(APPEND paths "${included}")
  endforeach()
  set(${out} "${paths}" PARENT_SCOPE)
endfunction()

set(floors cli scope sessions report text)
foreach(folder ${floors})
  list(FIND floors ${folder} floor)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    included_paths(${file} paths)
    foreach(included ${paths})
      string(REGEX REPLACE "/.*" "" top "${included}")
      list(FIND floors "${top}" included_floor)
      if(included_floor GREATER_EQUAL 0 AND included_floor LESS floor)
        list(APPEND broken "${file} includes ${included}: it runs up the floors, from ${folder}/ to ${top}/")
      endif()
      if(included MATCHES "(^|/)platform/" AND NOT included STREQUAL "platform/platform.h")
        list(APPEND broken "${file} includes ${included}: above the seam, only platform/platform.h may be")
      endif()
      if(included STREQUAL "report/json_writer.h" AND NOT file STREQUAL json_writer)
        list(APPEND broken "${file} includes ${included}: only ${json_writer} knows JSON")
      endif()
    endforeach()
    if(file STREQUAL json_writer)
      continue()
    endif()
    # A line is read in pieces where it holds a ";", which changes nothing
    # of what is looked for.
    file(STRINGS ${SOURCE_DIR}/${file} lines)
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "(^|[ \t])//.*$" "" code "${line}")
      set(found "")
      if(code MATCHES "\\\\?\"[A-Za-z_]+\\\\?\":")
        set(found "a quoted key before a colon")
      elseif(code MATCHES "\"\\\\\\\\u")
        set(found "the \\\\u escape")
      elseif(NOT file STREQUAL field_table AND
             code MATCHES "\"(not_found|client_address|initial_program|logon_time|idle_seconds|failed)\"")
        set(found "a key of JSON's own, \"${CMAKE_MATCH_1}\"")
      elseif(NOT file STREQUAL field_table AND code MATCHES "jsonKey")
        set(found "a field's JSON key, jsonKey")
      endif()
      if(found)
        list(APPEND broken "${file} writes JSON (${found}): only ${json_writer} knows JSON")
      endif()
    endforeach()
  endforeach()
endforeach()
file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}
  ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.hpp ${SOURCE_DIR}/platform/*.cpp)
foreach(file ${files})
  included_paths(${file} paths)
  foreach(included ${paths})
    if(included MATCHES "^(cli|scope|sessions|report)/")
      list(APPEND broken "${file} includes ${included}: below the seam, a layer includes nothing of the program above it")
    endif()
    if(included MATCHES "^platform/([^/]+)/local/")
      set(layer "${CMAKE_MATCH_1}")
      if(NOT file MATCHES "^platform/${layer}/local/" AND
         NOT file STREQUAL "platform/${layer}/${layer}_platform.cpp")
        list(APPEND broken "${file} includes ${included}: only local/ and the layer's main file read this computer")
      endif()
    endif()
  endforeach()
endforeach()
if(broken)
  list(JOIN broken "\n  " lines)
  message(FATAL_ERROR "The code breaks its include rules:\n  ${lines}")
endif()
