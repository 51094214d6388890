# Checks the export table of the Windows system DLL: exactly the functions
# of the module-definition file, each under its plain name (no leading
# underscore, no @n suffix, no C++ mangling), and nothing exported by
# ordinal only.
# cmake -DOBJDUMP=<objdump> -DDLL=<tavu_sftp.dll> -DDEF=<tavu_sftp.def> -P this file
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p ${DLL} failed: ${rc}")
endif()

# The name pointer table: lines "\t[   n] name" after
# "[Ordinal/Name Pointer] Table", up to the next empty line.
string(FIND "${dump}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no export name table in ${DLL}")
endif()
string(LENGTH "[Ordinal/Name Pointer] Table" header)
math(EXPR at "${at} + ${header}")
string(SUBSTRING "${dump}" ${at} -1 table)
string(REGEX REPLACE "\n[ \t]*\n.*" "" table "${table}")
# Brackets would confuse CMake's lists: "\t[   0] name" becomes "0 name".
string(REPLACE "[" " " table "${table}")
string(REPLACE "]" " " table "${table}")
string(REGEX MATCHALL "[0-9]+[ \t]+[^ \t\n]+" rows "${table}")
set(exported)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^[0-9]+[ \t]+" "" name "${row}")
  list(APPEND exported ${name})
endforeach()

file(STRINGS ${DEF} lines)
set(wanted)
set(in_exports FALSE)
foreach(line IN LISTS lines)
  string(STRIP "${line}" line)
  if(line STREQUAL "EXPORTS")
    set(in_exports TRUE)
  elseif(in_exports AND line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    list(APPEND wanted ${line})
  endif()
endforeach()

list(LENGTH wanted n_wanted)
if(NOT n_wanted EQUAL 10)
  message(FATAL_ERROR "${DEF} names ${n_wanted} functions, not the ten: ${wanted}")
endif()
list(SORT wanted)
list(SORT exported)
if(NOT exported STREQUAL wanted)
  message(FATAL_ERROR "${DLL} exports\n  ${exported}\ninstead of\n  ${wanted}")
endif()
# An export by ordinal only has no row in the name table: the address
# table (its count under "Number in:", in hex) holds one entry a name.
if(NOT dump MATCHES "Number in:[^\n]*\n[ \t]*Export Address Table[ \t]+([0-9a-fA-F]+)")
  message(FATAL_ERROR "no export entry count in ${DLL}")
endif()
math(EXPR n_entries "0x${CMAKE_MATCH_1}")
list(LENGTH exported n_exported)
if(NOT n_entries EQUAL n_exported)
  message(FATAL_ERROR "${DLL} exports ${n_entries} functions (${n_exported} by name) instead of ${n_wanted}")
endif()
message(STATUS "${DLL} exports exactly: ${exported}")
