# nlohmann's JSON library, header-only and the same for every target. A
# cross build's find root hides the build machine's copy, and adding the
# build machine's whole include folder would mix its C library headers
# into the target's; so there the library's own folder alone is linked
# into the build tree and used from there.
find_package(nlohmann_json 3 QUIET)
if(NOT nlohmann_json_FOUND)
  find_path(D88CUT_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
    PATHS /usr/include /usr/local/include NO_CMAKE_FIND_ROOT_PATH)
  if(NOT D88CUT_NLOHMANN_JSON_INCLUDE)
    message(FATAL_ERROR "nlohmann's JSON library not found (Debian: nlohmann-json3-dev)")
  endif()
  set(staged "${CMAKE_BINARY_DIR}/nlohmann-json-include")
  file(MAKE_DIRECTORY "${staged}")
  if(NOT EXISTS "${staged}/nlohmann")
    file(CREATE_LINK "${D88CUT_NLOHMANN_JSON_INCLUDE}/nlohmann" "${staged}/nlohmann" SYMBOLIC)
  endif()
  add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
  set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${staged}")
endif()
