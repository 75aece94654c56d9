# The "New" templates of the program folder's Module/: the plain files as
# they are, each office package zipped from its parts. -DSRC= -DOUT=
file(MAKE_DIRECTORY ${OUT})
file(COPY ${SRC}/txt.txt ${SRC}/1.file DESTINATION ${OUT})
foreach(type docx xlsx pptx)
  file(GLOB_RECURSE parts RELATIVE ${SRC}/${type} ${SRC}/${type}/*)
  # [Content_Types].xml first, as office programs expect.
  list(REMOVE_ITEM parts "[Content_Types].xml")
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT}/${type}.${type}.new --format=zip "[Content_Types].xml" ${parts}
    WORKING_DIRECTORY ${SRC}/${type} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot make ${type}.${type}")
  endif()
  file(RENAME ${OUT}/${type}.${type}.new ${OUT}/${type}.${type})
endforeach()
