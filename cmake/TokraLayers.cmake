# SPDX-License-Identifier: Apache-2.0
# Layer libraries whose include roots let a layer see only itself and what it links.

# tokra_layer(<name> FOLDER <folder> SOURCES ... [HEADERS ...] [LIBS ...])
# A static library of the files of <folder> (relative to the calling folder). Its include
# root, ${CMAKE_BINARY_DIR}/layers/<name>, holds only a link <folder> to the folder, so
# "<folder>/x.h" resolves there and nowhere else: a layer reaches another layer's headers
# only by linking it (LIBS), and an include that points up does not compile.
# HEADERS splits a folder between layers: the root then links these headers and the
# layer's sources alone, and the sources compile from there, so that even an include
# without a folder finds no header of the layer above, which links the whole folder.
function(tokra_layer name)
  cmake_parse_arguments(arg "" "FOLDER" "SOURCES;HEADERS;LIBS" ${ARGN})
  set(folder ${CMAKE_CURRENT_SOURCE_DIR}/${arg_FOLDER})
  set(root ${CMAKE_BINARY_DIR}/layers/${name})
  file(REMOVE_RECURSE ${root})
  if(arg_HEADERS)
    file(MAKE_DIRECTORY ${root}/${arg_FOLDER})
    foreach(file IN LISTS arg_HEADERS arg_SOURCES)
      if(NOT EXISTS ${folder}/${file})
        message(FATAL_ERROR "Layer ${name}: ${arg_FOLDER}/${file} does not exist")
      endif()
      file(CREATE_LINK ${folder}/${file} ${root}/${arg_FOLDER}/${file} SYMBOLIC)
    endforeach()
    list(TRANSFORM arg_SOURCES PREPEND ${root}/${arg_FOLDER}/)
  else()
    get_filename_component(parent ${root}/${arg_FOLDER} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${folder} ${root}/${arg_FOLDER} SYMBOLIC)
    list(TRANSFORM arg_SOURCES PREPEND ${folder}/)
  endif()
  # clang-tidy reads the rules of a file's folder and its parents; files seen through the root
  # get those of the folder that declares the layer.
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/.clang-tidy)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/.clang-tidy ${root}/.clang-tidy SYMBOLIC)
  endif()
  add_library(${name} STATIC ${arg_SOURCES})
  target_include_directories(${name} PUBLIC ${root})
  target_link_libraries(${name} PUBLIC ${arg_LIBS})
endfunction()
