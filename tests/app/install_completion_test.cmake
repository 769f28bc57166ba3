# `cmake --install` puts the bash completion where bash-completion finds it
# for the command `quendel`. Run as: cmake -DBUILD_DIR=<build> -P <this file>
set(_root "${BUILD_DIR}/install-completion-test")
file(REMOVE_RECURSE "${_root}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${_root}/usr"
  RESULT_VARIABLE _result OUTPUT_QUIET)
set(_file "${_root}/usr/share/bash-completion/completions/quendel")
if(NOT _result EQUAL 0)
  set(_failure "cmake --install failed (${_result})")
elseif(NOT EXISTS "${_file}")
  set(_failure "no bash completion at ${_file}")
else()
  execute_process(COMMAND bash -c "source '${_file}' && complete -p quendel"
    OUTPUT_VARIABLE _complete RESULT_VARIABLE _result)
  if(NOT _complete MATCHES "-F _quendel quendel")
    set(_failure "the installed file does not complete quendel: ${_complete}")
  endif()
endif()
file(REMOVE_RECURSE "${_root}")
if(_failure)
  message(FATAL_ERROR "${_failure}")
endif()
