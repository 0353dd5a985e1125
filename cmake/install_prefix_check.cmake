# Runs before any other install rule. The installed launcher names the opener
# at the absolute path fixed when the project was configured (launchers are
# copied into bundles, so no path relative to the launcher can work): an
# install under another prefix would give launchers that restart through an
# opener that is not there. Refused before anything is written.
function(normalized_prefix path out)
  cmake_path(NORMAL_PATH path)
  string(REGEX REPLACE "(.)/+$" "\\1" path "${path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

normalized_prefix("${BRACKWELL_CONFIGURED_PREFIX}" configured)
normalized_prefix("${CMAKE_INSTALL_PREFIX}" requested)
if(NOT requested STREQUAL configured)
  message(FATAL_ERROR
    "Refusing to install under ${requested}: this build was configured for the prefix "
    "${configured}, and its launcher runs the opener at ${BRACKWELL_OPENER_PATH}. "
    "Configure with -DCMAKE_INSTALL_PREFIX=${requested} to install there (or use DESTDIR to "
    "stage this prefix's files elsewhere). Nothing was installed.")
endif()
