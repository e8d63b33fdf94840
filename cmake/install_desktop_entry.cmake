# Writes the desktop entry at install time (included by the install rules,
# which set QUORVANE_DESKTOP_TEMPLATE, QUORVANE_DESKTOP_NAME, QUORVANE_BINDIR,
# QUORVANE_APPLICATIONS_DIR and QUORVANE_STAGING_DIR).
#
# Under /usr and /usr/local the program is on every session's PATH and the
# entry runs it by name. Anywhere else (say ~/.local) the session's PATH may
# lack the folder until the next login, and the desktop would drop the entry:
# there Exec and TryExec name the installed program by its full path.

set(prefix "${CMAKE_INSTALL_PREFIX}")
if(NOT IS_ABSOLUTE "${prefix}")
  message(FATAL_ERROR "the installation prefix must be an absolute path: ${prefix}")
endif()
cmake_path(NORMAL_PATH prefix)
string(REGEX REPLACE "(.)/+$" "\\1" prefix "${prefix}")

if(prefix STREQUAL "/usr" OR prefix STREQUAL "/usr/local")
  set(QUORVANE_EXEC_LINES "Exec=quorvane")
else()
  set(program "${prefix}/${QUORVANE_BINDIR}/quorvane")
  # Exec holds one argument: quoted when it has a reserved character, with
  # \ " ` and $ escaped inside the quotes, and % doubled. Then both lines take
  # the escape of every string value: a backslash is written twice.
  string(ASCII 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21 22 23 24 25 26 27 28 29 30 31 127 controls)
  set(reserved " '><~|&;*?#()")
  set(escaped "\\\"`$")
  set(arg "")
  set(quote FALSE)
  string(LENGTH "${program}" len)
  math(EXPR last "${len} - 1")
  foreach(i RANGE 0 ${last})
    string(SUBSTRING "${program}" ${i} 1 c)
    string(FIND "${controls}" "${c}" control)
    string(FIND "${reserved}" "${c}" plain_reserved)
    string(FIND "${escaped}" "${c}" needs_escape)
    if(control GREATER_EQUAL 0)
      message(FATAL_ERROR "a desktop entry cannot name a program whose path holds a control character: ${program}")
    elseif(needs_escape GREATER_EQUAL 0)
      set(arg "${arg}\\${c}")
      set(quote TRUE)
    elseif(c STREQUAL "%")
      set(arg "${arg}%%")
    else()
      set(arg "${arg}${c}")
      if(plain_reserved GREATER_EQUAL 0)
        set(quote TRUE)
      endif()
    endif()
  endforeach()
  if(quote)
    set(arg "\"${arg}\"")
  endif()
  string(REPLACE "\\" "\\\\" arg "${arg}")
  string(REPLACE "\\" "\\\\" tryexec "${program}")
  set(QUORVANE_EXEC_LINES "Exec=${arg}\nTryExec=${tryexec}")
endif()

# A folder of its own per run, so that installs to several places at once
# (the test suite does that) do not share the file.
string(RANDOM LENGTH 16 tag)
set(staged "${QUORVANE_STAGING_DIR}/desktop-${tag}/${QUORVANE_DESKTOP_NAME}")
configure_file("${QUORVANE_DESKTOP_TEMPLATE}" "${staged}" @ONLY)
file(INSTALL DESTINATION "${prefix}/${QUORVANE_APPLICATIONS_DIR}" TYPE FILE FILES "${staged}")
file(REMOVE_RECURSE "${QUORVANE_STAGING_DIR}/desktop-${tag}")
