# Writes the gzipped man page of one program from its --help, at build time:
#   cmake -DHELP2MAN=... -DPROGRAM=... -DNAME="..." -DVERSION=... -DOUTPUT=dir/prog.1.gz -P ManPage.cmake
# A program with subcommands gets a COMMANDS section holding each subcommand's own --help,
# found by reading the "Subcommands:" lists, so that the page follows the program by itself.
cmake_minimum_required(VERSION 3.25)
set(ENV{QT_QPA_PLATFORM} offscreen)
set(ENV{LC_ALL} C.UTF-8)

# The help text of PROGRAM with the arguments in the list `args`; fails the build when the
# program does not answer --help with exit 0.
function(jv_help out)
  execute_process(COMMAND ${PROGRAM} ${ARGN} --help RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGN} --help failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The names of the "Subcommands:" list of a help text.
function(jv_subcommands out text)
  set(names "")
  set(inside FALSE)
  # Only the names matter here: characters that would split or join list items go first.
  string(REGEX REPLACE "[][;\\]" " " text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  foreach(line IN LISTS lines)
    if(line STREQUAL "Subcommands:")
      set(inside TRUE)
    elseif(inside AND line MATCHES "^  ([a-z][a-z0-9-]*)( |$)")
      list(APPEND names ${CMAKE_MATCH_1})
    elseif(inside AND NOT line MATCHES "^   ")
      set(inside FALSE)
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

# A help text as roff lines kept as they are.
function(jv_roff_literal out text)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} ".nf\n${text}.fi\n" PARENT_SCOPE)
endfunction()

jv_help(top)
jv_subcommands(commands "${top}")
set(include "${OUTPUT}.h2m")
file(WRITE ${include} "")
if(commands)
  file(APPEND ${include} "[COMMANDS]\n")
  foreach(c IN LISTS commands)
    jv_help(text ${c})
    jv_subcommands(inner "${text}")
    jv_roff_literal(roff "${text}")
    file(APPEND ${include} ".SS \"${c}\"\n${roff}")
    foreach(i IN LISTS inner)
      jv_help(text ${c} ${i})
      jv_roff_literal(roff "${text}")
      file(APPEND ${include} ".SS \"${c} ${i}\"\n${roff}")
    endforeach()
  endforeach()
endif()
if(SEE_ALSO)
  file(APPEND ${include} "[SEE ALSO]\n${SEE_ALSO}\n")
endif()

string(REGEX REPLACE "\\.gz$" "" page "${OUTPUT}")
execute_process(COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 "--version-string=${VERSION}"
                        "--name=${NAME}" "--include=${include}" "--output=${page}" ${PROGRAM}
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man on ${PROGRAM} failed: ${err}")
endif()
# -n: no name or time stamp inside, so the same help gives the same bytes.
execute_process(COMMAND gzip -9nf ${page} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "gzip ${page} failed")
endif()
file(REMOVE ${include})
