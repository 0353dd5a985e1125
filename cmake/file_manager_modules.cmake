# What every file-manager module (file_manager_hosts/<name>/) needs from the
# build: finding its file manager's extension library, and installing under
# the prefix. A module's CMakeLists.txt calls both (see nautilus/); its Debian
# package is a stanza in debian/control and a debian/brackwell-<name>.install,
# built once file_manager_hosts/<name>/CMakeLists.txt exists (Nemo's and
# Caja's are there already).

option(BRACKWELL_REQUIRE_FILE_MANAGER_MODULES
  "Fail when a file manager's extension library is missing (the package build)" OFF)

# brackwell_find_file_manager(VAR PKG_CONFIG_MODULE DISPLAY_NAME): VAR_FOUND and
# the imported target PkgConfig::VAR, as pkg_check_modules gives them; a module
# whose library is missing is left out, or stops the configuration when
# BRACKWELL_REQUIRE_FILE_MANAGER_MODULES is on.
macro(brackwell_find_file_manager var module display_name)
  pkg_check_modules(${var} IMPORTED_TARGET ${module})
  if(NOT ${var}_FOUND)
    if(BRACKWELL_REQUIRE_FILE_MANAGER_MODULES)
      message(FATAL_ERROR "${module} not found: the ${display_name} module cannot be built")
    endif()
    message(STATUS "${module} not found: the ${display_name} module is not built")
  endif()
endmacro()

# brackwell_install_file_manager_module(TARGET PKG_CONFIG_MODULE DISPLAY_NAME)
# installs the module under the prefix, in the folder the file manager reads
# (its pkg-config "extensiondir") moved from the library's prefix to ours.
# When that is not the folder the file manager reads, configuring and
# installing each say so in one line: the file manager loads modules from its
# own folder only.
function(brackwell_install_file_manager_module target module display_name)
  pkg_get_variable(read_dir ${module} extensiondir)
  pkg_get_variable(library_prefix ${module} prefix)
  cmake_path(IS_PREFIX library_prefix "${read_dir}" NORMALIZE under_prefix)
  if(under_prefix)
    cmake_path(RELATIVE_PATH read_dir BASE_DIRECTORY "${library_prefix}" OUTPUT_VARIABLE relative)
    set(destination ${CMAKE_INSTALL_PREFIX}/${relative})
  else()
    set(destination ${CMAKE_INSTALL_FULL_LIBDIR}/${target})
  endif()
  install(TARGETS ${target} LIBRARY DESTINATION ${destination})
  if(NOT destination STREQUAL read_dir)
    set(line "${display_name} loads modules from ${read_dir} only: the module installed in ${destination} is not loaded (the Debian package installs it where ${display_name} reads it)")
    message(STATUS "${line}")
    install(CODE "message(STATUS [[${line}]])")
  endif()
endfunction()

# brackwell_use_built_file_manager_modules(TARGET): for a test or benchmark
# that runs the real file managers with the built modules, TARGET depends on
# each module that is built and gets its path and its file manager's module
# folder as <NAME>_MODULE and <NAME>_EXTENSION_DIR.
function(brackwell_use_built_file_manager_modules target)
  foreach(name nautilus nemo caja)
    string(TOUPPER ${name} upper)
    if(TARGET ${name}-fernwatch)
      add_dependencies(${target} ${name}-fernwatch)
      target_compile_definitions(${target} PRIVATE
        ${upper}_MODULE="$<TARGET_FILE:${name}-fernwatch>"
        ${upper}_EXTENSION_DIR="${${upper}_EXTENSION_DIR}")
    endif()
  endforeach()
endfunction()
