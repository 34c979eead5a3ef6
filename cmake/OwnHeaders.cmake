# Each application library sees only its own headers and those of the libraries it links:
# its headers are linked, at their paths below the source folder, into an include folder
# of its own, which is the only folder it hands on. A folder can feed several libraries,
# so the source folder itself is never an include folder; an include across the layers
# then fails to build instead of passing unnoticed.
#
# own_headers(<target> [<header-only header>...]): the header beside each .cpp of
# <target> is staged; headers without a .cpp of their own are named.
function(own_headers target)
  get_target_property(sources ${target} SOURCES)
  set(headers ${ARGN})
  foreach(source IN LISTS sources)
    if(NOT IS_ABSOLUTE "${source}" AND source MATCHES "\\.cpp$")
      string(REGEX REPLACE "\\.cpp$" ".h" header "${source}")
      if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
        list(APPEND headers ${header})
      endif()
    endif()
  endforeach()
  # Built afresh at each configure, so that a header moved elsewhere does not linger.
  set(staged ${CMAKE_CURRENT_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${staged})
  foreach(header IN LISTS headers)
    if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${header})
      message(FATAL_ERROR "own_headers(${target}): no header ${header}")
    endif()
    get_filename_component(folder ${staged}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${staged}/${header} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${staged})
endfunction()
