# Precompiled headers for the product's libraries and programs.
#
# Clang reads a precompiled header lazily and does its template work once,
# when the header is made (-fpch-instantiate-templates), so one header of the
# heavy libraries (the JSON library, fmt, the standard library; GTK and
# WebKitGTK for the engine) shared by every source of the product saves most
# of their parsing. GCC loads the whole header into every source and redoes
# its pending template work there, which gains it nothing, so with GCC the
# product is built without one.
#
# Every target reuses one of two headers, made by a target of its own with the
# same flags as the product: trellis_pch_product, and trellis_pch_engine for
# the targets that use GTK and WebKitGTK.

option(TRELLIS_PCH "Precompile the heavy library headers of the product and its tests (Clang only)" ON)
# Whether this build precompiles headers at all: the tests' own headers
# (tests/CMakeLists.txt) follow the same rule, so that with GCC no target,
# product or test, gets a library's declarations it does not name.
if(TRELLIS_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(TRELLIS_USE_PCH ON)
else()
  set(TRELLIS_USE_PCH OFF)
endif()

set(TRELLIS_PRODUCT_PCH_HEADERS
    <nlohmann/json.hpp> <fmt/format.h>
    <algorithm> <atomic> <chrono> <cstdint> <deque> <filesystem> <fstream> <functional> <map> <memory>
    <mutex> <optional> <set> <string> <string_view> <system_error> <thread> <utility> <vector>)

function(trellis_make_pch_host name)
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${stub} CONTENT "// The precompiled header's own source: nothing more.\n")
  add_library(${name} OBJECT ${stub})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_compile_options(${name} PRIVATE -pthread)
endfunction()

# Gives each library and program of the product, in the folders named, one of
# the two precompiled headers.
function(trellis_precompile_product)
  if(NOT TRELLIS_USE_PCH)
    return()
  endif()
  trellis_make_pch_host(trellis_pch_product nlohmann_json::nlohmann_json fmt::fmt)
  target_precompile_headers(trellis_pch_product PRIVATE ${TRELLIS_PRODUCT_PCH_HEADERS})
  if(TARGET PkgConfig::WEBKIT)
    trellis_make_pch_host(trellis_pch_engine nlohmann_json::nlohmann_json fmt::fmt PkgConfig::WEBKIT)
    target_precompile_headers(trellis_pch_engine PRIVATE ${TRELLIS_PRODUCT_PCH_HEADERS}
                              <glib.h> <gio/gio.h> <gtk/gtk.h> <webkit2/webkit2.h>)
  endif()
  foreach(folder ${ARGN})
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
        continue()
      endif()
      # The same flags as the header's: every product source is built with
      # -pthread (WebKitGTK's and GIO's flags have it).
      target_compile_options(${target} PRIVATE -pthread)
      get_target_property(links ${target} LINK_LIBRARIES)
      if(TARGET trellis_pch_engine AND (links MATCHES "PkgConfig::WEBKIT" OR links MATCHES "trellis_webkitgtk"))
        target_link_libraries(${target} PRIVATE PkgConfig::WEBKIT)
        target_precompile_headers(${target} REUSE_FROM trellis_pch_engine)
      else()
        target_precompile_headers(${target} REUSE_FROM trellis_pch_product)
      endif()
    endforeach()
  endforeach()
endfunction()
