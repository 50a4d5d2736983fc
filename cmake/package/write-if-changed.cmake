# Writes `text` to `file` only when it differs from what the file holds, so
# that what is built from the file is not built again for nothing.
function(write_if_changed file text)
  if(EXISTS "${file}")
    file(READ "${file}" _old)
    if(_old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE "${file}" "${text}")
endfunction()
