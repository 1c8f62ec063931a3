# Reads src/export_table.h, the one list of the library's exports, and writes
# what the linkers need from it.
#
# As a module (include()): tavix_read_export_table(TABLE PREFIX) sets
#   PREFIX_NAMES, PREFIX_ORDINALS, PREFIX_BYTES   the routines of every platform
#   PREFIX_LINUX_EXTENSIONS                       the exports of the ELF library only
# As a script (cmake -P), at build time:
#   -DTABLE=... -DKIND=def -DOUTPUT=...   the DLL's module-definition file
#   -DTABLE=... -DKIND=map -DOUTPUT=...   the ELF version script
# A row starts a line: `TAVIX_EXPORT(name, ordinal, bytes, ...` or
# `TAVIX_EXTENSION(name, platform, ...`.

function(tavix_read_export_table table prefix)
  file(READ "${table}" text)
  set(text "\n${text}")
  string(REGEX MATCHALL "\nTAVIX_EXPORT\\([A-Za-z_][A-Za-z0-9_]*, *[0-9]+, *[0-9]+," rows "${text}")
  string(REGEX MATCHALL "\nTAVIX_EXTENSION\\([A-Za-z_][A-Za-z0-9_]*, *[a-z]+," extensions "${text}")
  string(REGEX MATCHALL "\nTAVIX_[A-Z]+\\(" starts "${text}")
  list(LENGTH starts startCount)
  list(LENGTH rows rowCount)
  list(LENGTH extensions extensionCount)
  math(EXPR readable "${rowCount} + ${extensionCount}")
  if(NOT startCount EQUAL readable)
    message(FATAL_ERROR "${table}: ${startCount} rows, of which only ${readable} read as "
      "TAVIX_EXPORT(name, ordinal, bytes, ...) or TAVIX_EXTENSION(name, platform, ...)")
  endif()
  set(names)
  set(ordinals)
  set(bytes)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "\nTAVIX_EXPORT\\(([A-Za-z0-9_]+), *([0-9]+), *([0-9]+)," "\\1;\\2;\\3" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 ordinal)
    list(GET fields 2 argumentBytes)
    list(APPEND names ${name})
    list(APPEND ordinals ${ordinal})
    list(APPEND bytes ${argumentBytes})
  endforeach()
  set(linuxExtensions)
  foreach(row IN LISTS extensions)
    string(REGEX REPLACE "\nTAVIX_EXTENSION\\(([A-Za-z0-9_]+), *([a-z]+)," "\\1;\\2" fields "${row}")
    list(GET fields 0 name)
    list(GET fields 1 platform)
    if(NOT platform STREQUAL "linux")
      message(FATAL_ERROR "${table}: extension ${name} is for ${platform}; only linux extensions are known")
    endif()
    list(APPEND linuxExtensions ${name})
  endforeach()
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_ORDINALS ${ordinals} PARENT_SCOPE)
  set(${prefix}_BYTES ${bytes} PARENT_SCOPE)
  set(${prefix}_LINUX_EXTENSIONS ${linuxExtensions} PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE AND KIND)
  tavix_read_export_table("${TABLE}" ROW)
  if(KIND STREQUAL "def")
    set(content "LIBRARY Tavix_Lib.dll\nEXPORTS\n")
    foreach(name ordinal argumentBytes IN ZIP_LISTS ROW_NAMES ROW_ORDINALS ROW_BYTES)
      string(APPEND content "    ${name}@${argumentBytes} @${ordinal}\n")
    endforeach()
  elseif(KIND STREQUAL "map")
    set(content "{\n  global:\n")
    foreach(name IN LISTS ROW_NAMES ROW_LINUX_EXTENSIONS)
      string(APPEND content "    ${name};\n")
    endforeach()
    string(APPEND content "  local:\n    *;\n};\n")
  else()
    message(FATAL_ERROR "KIND is def or map, not ${KIND}")
  endif()
  file(WRITE "${OUTPUT}" "${content}")
endif()
