# cmake -DSRC=<shipped settings> -DDST=<program folder> -DKEEP=<a,b> -P CopySettings.cmake
# Copies every shipped settings file into the program folder. The files the
# program rewrites (KEEP, the list of common/DataFolder.cpp) are copied only
# when missing, so a rebuild never replaces the user's settings.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" KEEP "${KEEP}")
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*)
foreach(f ${files})
  if(f IN_LIST KEEP AND EXISTS ${DST}/${f})
    continue()
  endif()
  get_filename_component(dir ${DST}/${f} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${SRC}/${f} ${DST}/${f} ONLY_IF_DIFFERENT)
endforeach()
