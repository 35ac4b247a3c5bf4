# The two Qt layers above the core: bw_app (QtCore only) and bw_ui (QtGui and
# QtWidgets). Only these, their test programs and the executable may link Qt;
# tests/layering/check_layers.sh names the Qt modules each of them may use.
# Kept lean: moc runs only where a header declares Q_OBJECT, and the core
# layers never see a Qt header.
find_package(Qt6 6.2 REQUIRED COMPONENTS Core DBus Gui Widgets)

# bw_qt_layer(name DEPS ... QT Module...) makes bw_<name> from every .cpp under
# src/<name>, linked to the listed core layers and Qt modules, with AUTOMOC.
function(bw_qt_layer name)
  cmake_parse_arguments(L "" "" "DEPS;QT" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp
                                              ${PROJECT_SOURCE_DIR}/src/${name}/*.hpp)
  list(FILTER sources INCLUDE REGEX "\\.cpp$|\\.hpp$")
  # The .cpp files compile in batches (bw_batches). The headers stay sources
  # of the target: AUTOMOC finds the classes that need moc in them, and its
  # output compiles as one file of its own.
  set(units ${sources})
  list(FILTER units INCLUDE REGEX "\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "\\.cpp$")
  if(units)
    bw_batches(units bw_${name} ${PROJECT_SOURCE_DIR}/src ${units})
  else()
    set(units ${CMAKE_BINARY_DIR}/generated/empty_${name}.cpp)
    file(WRITE ${units} "namespace bw { void layerAnchor_${name}() {} }\n")
  endif()
  list(APPEND sources ${units})
  add_library(bw_${name} STATIC ${sources})
  set(qt_targets)
  foreach(module IN LISTS L_QT)
    list(APPEND qt_targets Qt6::${module})
  endforeach()
  target_include_directories(bw_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(bw_${name} PUBLIC ${L_DEPS} ${qt_targets})
  # Plain C++ keywords only (no "signals"/"slots"/"emit" macros), so that Qt
  # headers never clash with Asio or the standard library.
  target_compile_definitions(bw_${name} PUBLIC QT_NO_KEYWORDS QT_NO_CAST_FROM_ASCII)
  set_target_properties(bw_${name} PROPERTIES AUTOMOC ON AUTOUIC OFF AUTORCC OFF)
endfunction()
