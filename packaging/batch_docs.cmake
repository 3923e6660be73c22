# Run with cmake -P at build time: writes velquin-batch's manual page (help2man over the built program,
# gzipped for the package) and its bash completion, both from the program's own --help, so that every
# option the program has appears in them.
#   PROGRAM      the built velquin-batch
#   HELP2MAN     the help2man program
#   INCLUDE      help2man's include file (sections the options do not give)
#   MAN_OUT      velquin-batch.1.gz to write
#   COMPLETION   the bash completion file to write
cmake_minimum_required(VERSION 3.25)

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/run_checked.cmake)

# The manual page. gzip -n keeps the name and time out of the file, so the package is reproducible.
get_filename_component(man_dir ${MAN_OUT} DIRECTORY)
file(MAKE_DIRECTORY ${man_dir})
set(page ${man_dir}/velquin-batch.1)
run(${HELP2MAN} --no-info --section 1 --include ${INCLUDE} --output ${page}
  --name "approximate a picture with additive-colour circles, without a window" ${PROGRAM})
file(REMOVE ${MAN_OUT})
run(gzip -9n ${page})

# The completion. CLI11's help lists each option on a line of its own: its names, then, after one
# space, its value's type when it takes one (TEXT, UINT, FLOAT:..., INT in [...], TEXT:{a,b}), then the
# description after two or more spaces or on the next line. A value from a set completes to its members,
# another TEXT value is a path (a folder when the description says so), and a numeric value has nothing
# to complete.
run(${PROGRAM} --help)
# Semicolons and square brackets would change how CMake splits the text into a list of lines.
string(REPLACE ";" "," help "${output}")
string(REPLACE "[" "(" help "${help}")
string(REPLACE "]" ")" help "${help}")
string(REPLACE "\n" ";" lines "${help}")
set(options "")
set(choice_cases "")
set(no_completion "")
set(files "")
set(folders "")
list(LENGTH lines count)
math(EXPR last "${count} - 1")
foreach(index RANGE ${last})
  list(GET lines ${index} line)
  if(NOT line MATCHES "^  ((-[A-Za-z0-9],)?(--[A-Za-z0-9][A-Za-z0-9-]*))( ([A-Z]+)([^ ]*))?(.*)$")
    continue()
  endif()
  string(REPLACE "," " " names "${CMAKE_MATCH_1}")
  set(long ${CMAKE_MATCH_3})
  set(type "${CMAKE_MATCH_5}")
  set(type_rest "${CMAKE_MATCH_6}")
  set(description "${CMAKE_MATCH_7}")
  if(description STREQUAL "" AND index LESS last)
    math(EXPR next "${index} + 1")
    list(GET lines ${next} description)
  endif()
  string(APPEND options " ${names}")
  if(type STREQUAL "")
    continue()
  elseif(type_rest MATCHES "{([^}]*)}")
    string(REPLACE "," " " choices "${CMAKE_MATCH_1}")
    string(APPEND choice_cases "        ${long})\n            COMPREPLY=(\$(compgen -W '${choices}' -- \"\$cur\"))\n"
      "            return\n            ;;\n")
  elseif(NOT type STREQUAL "TEXT")
    list(APPEND no_completion ${long})
  elseif(description MATCHES "[Ff]older")
    list(APPEND folders ${long})
  else()
    list(APPEND files ${long})
  endif()
endforeach()
if(NOT options MATCHES "--help")
  message(FATAL_ERROR "no options found in the output of ${PROGRAM} --help:\n${output}")
endif()
string(STRIP "${options}" options)
set(cases "${choice_cases}")
foreach(kind no_completion folders files)
  list(JOIN ${kind} "|" ${kind})
endforeach()
if(no_completion)
  string(APPEND cases "        ${no_completion})\n            return\n            ;;\n")
endif()
if(folders)
  string(APPEND cases "        ${folders})\n            _filedir -d\n            return\n            ;;\n")
endif()
if(files)
  string(APPEND cases "        ${files})\n            _filedir\n            return\n            ;;\n")
endif()
file(WRITE ${COMPLETION} "# bash completion for velquin-batch, generated from its --help at build time.

_velquin_batch()
{
    local cur prev words cword
    _init_completion || return

    case \$prev in
${cases}    esac

    if [[ \$cur == -* ]]; then
        COMPREPLY=(\$(compgen -W '${options}' -- \"\$cur\"))
        return
    fi
    _filedir
} &&
    complete -F _velquin_batch velquin-batch
")
