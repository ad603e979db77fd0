# Resources: .rc scripts compiled with windres into .res images, and .res images
# embedded into executables.
#
# nav_res_compile(OUT_VAR file.rc [DEPENDS files...] [INCLUDES dirs...])
#   Compiles file.rc into <binary dir>/<name>.res and sets OUT_VAR to its path. Files the
#   script names (bitmaps, WAVs, archives, other .res) are found in the script's folder,
#   the current source and binary folders and INCLUDES; list them under DEPENDS so that
#   a change rebuilds the image. platform/user/rcdefs.h gives the style constants.
#
# nav_resources(target file.rc [DEPENDS files...] [INCLUDES dirs...])
#   Compiles file.rc and embeds the image into `target`, an executable: its bytes become
#   the program's own resources (GetModuleHandle(NULL), FindResource(NULL, ...)).
#   Several scripts may be embedded into one target.

find_program(NAV_WINDRES NAMES x86_64-w64-mingw32-windres windres
             DOC "windres from binutils-mingw-w64-x86-64")
find_program(NAV_RC_CPP NAMES cpp DOC "C preprocessor that windres runs on .rc scripts")
set(NAV_RES_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedRes.cmake)

function(nav_res_compile out_var rc)
  cmake_parse_arguments(R "" "" "DEPENDS;INCLUDES" ${ARGN})
  if(NOT NAV_WINDRES OR NOT NAV_RC_CPP)
    message(FATAL_ERROR "windres or cpp not found: run scripts/setup (binutils-mingw-w64-x86-64)")
  endif()
  get_filename_component(rc_abs ${rc} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(rc_dir ${rc_abs} DIRECTORY)
  get_filename_component(rc_name ${rc_abs} NAME_WE)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/${rc_name}.res)
  set(incs ${rc_dir} ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR} ${PROJECT_SOURCE_DIR}/platform/user
           ${R_INCLUDES})
  set(inc_args)
  foreach(dir IN LISTS incs)
    list(APPEND inc_args -I ${dir})
  endforeach()
  set(deps)
  foreach(dep IN LISTS R_DEPENDS)
    get_filename_component(dep_abs ${dep} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    # A dependency that does not exist yet is a generated file of this folder.
    if(NOT EXISTS ${dep_abs} AND NOT IS_ABSOLUTE ${dep})
      set(dep_abs ${CMAKE_CURRENT_BINARY_DIR}/${dep})
    endif()
    list(APPEND deps ${dep_abs})
  endforeach()
  # UTF-8 scripts; strings become UTF-16 as the device's text is.
  add_custom_command(
    OUTPUT ${res}
    COMMAND ${NAV_WINDRES} -J rc -O res -c 65001 --preprocessor=${NAV_RC_CPP} --preprocessor-arg=-P
            ${inc_args} ${rc_abs} ${res}
    DEPENDS ${rc_abs} ${PROJECT_SOURCE_DIR}/platform/user/rcdefs.h ${deps}
    COMMENT "windres ${rc_name}.rc"
    VERBATIM)
  set(${out_var} ${res} PARENT_SCOPE)
endfunction()

function(nav_resources target rc)
  nav_res_compile(res ${rc} ${ARGN})
  get_filename_component(rc_name ${res} NAME_WE)
  string(MAKE_C_IDENTIFIER "nav_res_${target}_${rc_name}" sym)
  set(gen ${CMAKE_CURRENT_BINARY_DIR}/${sym}.cpp)
  # The generated source carries the image's hash, so that a compiler cache never
  # reuses an object made from older bytes (.incbin is invisible to it).
  add_custom_command(
    OUTPUT ${gen}
    COMMAND ${CMAKE_COMMAND} -DRES=${res} -DOUT=${gen} -DSYM=${sym} -DLABEL=${rc_name} -P ${NAV_RES_EMBED_SCRIPT}
    DEPENDS ${res} ${NAV_RES_EMBED_SCRIPT}
    COMMENT "embed ${rc_name}.res into ${target}"
    VERBATIM)
  set_source_files_properties(${gen} PROPERTIES OBJECT_DEPENDS ${res} GENERATED TRUE)
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "EXECUTABLE")
    message(WARNING "nav_resources: ${target} is not an executable; a static library may drop the resources")
  endif()
  target_sources(${target} PRIVATE ${gen})
endfunction()
