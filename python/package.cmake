# The native files of the Python package: what `pip install ./python` puts
# inside the package beside its Python files.  Its build backend
# (python/backend/) configures with TAVIX_PYTHON_PACKAGE_DIR and builds the
# target tavix_python_package, which copies these targets there laid out as
# an installed prefix (the tool in bin/, each library under its soname in
# lib/), linked with their installation rpaths, so that the tool finds the
# libraries inside the package as it finds them under an installed prefix.
set(TAVIX_PYTHON_PACKAGE_TARGETS Tavix_Lib Tavix_Host tavix)

if(WIN32 OR NOT TAVIX_BUILD_TOOLS)
  message(FATAL_ERROR "the Python package's native files are built for Linux, with the tool (TAVIX_BUILD_TOOLS)")
endif()
include(GNUInstallDirs)

set(copies)
foreach(target IN LISTS TAVIX_PYTHON_PACKAGE_TARGETS)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(file $<TARGET_FILE:${target}>)
    set(folder ${TAVIX_PYTHON_PACKAGE_DIR}/${CMAKE_INSTALL_BINDIR})
    set(name $<TARGET_FILE_NAME:${target}>)
  else()
    set(file $<TARGET_SONAME_FILE:${target}>)
    set(folder ${TAVIX_PYTHON_PACKAGE_DIR}/${CMAKE_INSTALL_LIBDIR})
    set(name $<TARGET_SONAME_FILE_NAME:${target}>)
  endif()
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${folder})
  # Copied without the debug information; the code is the build's.
  if(CMAKE_STRIP)
    list(APPEND copies COMMAND ${CMAKE_STRIP} --strip-debug -o ${folder}/${name} ${file})
  else()
    list(APPEND copies COMMAND ${CMAKE_COMMAND} -E copy ${file} ${folder}/${name})
  endif()
endforeach()

add_custom_target(tavix_python_package ${copies} VERBATIM)
add_dependencies(tavix_python_package ${TAVIX_PYTHON_PACKAGE_TARGETS})
