# With CMAKE_UNITY_BUILD (the test script's builds: a batch of sources compiles
# as one, the shared headers once), the sources named in unity-alone.txt
# compile on their own: their file-local names clash with a neighbour's.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/unity-alone.txt mail_unity_alone REGEX "^[^#]")
list(TRANSFORM mail_unity_alone PREPEND ${CMAKE_SOURCE_DIR}/)
function(mail_build_dirs dir out)
  set(all ${dir})
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${subs})
    mail_build_dirs(${s} more)
    list(APPEND all ${more})
  endforeach()
  set(${out} ${all} PARENT_SCOPE)
endfunction()
if(CMAKE_UNITY_BUILD)
  mail_build_dirs(${CMAKE_SOURCE_DIR} mail_dirs)
  set_source_files_properties(${mail_unity_alone} DIRECTORY ${mail_dirs}
    PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endif()
