# quorvel-lab: batch experiments on the program's own simulation code (the
# frame loop's library, built without its entry point), with no window and no
# audio opened.

pkg_check_modules(TOMLPLUSPLUS REQUIRED IMPORTED_TARGET tomlplusplus)
pkg_check_modules(CLI11 REQUIRED IMPORTED_TARGET CLI11)
pkg_check_modules(PLPLOT REQUIRED IMPORTED_TARGET plplot)
# GSL: Student's t quantiles for the figures' confidence bands.
pkg_check_modules(GSL REQUIRED IMPORTED_TARGET gsl)
# libcrypto: SHA-256 checksums in the results' manifests, which sha256sum can check too.
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)

add_library(quorvel_lab STATIC
  src/lab/experiment.cpp
  src/lab/intervene.cpp
  src/lab/design.cpp
  src/lab/sensitivity.cpp
  src/lab/tables.cpp
  src/lab/lab_run.cpp
  src/lab/lab_runner.cpp
  src/lab/progress.cpp
  src/lab/results.cpp
  src/lab/workers.cpp
  src/lab/lab_plot.cpp
  src/lab/plot_data.cpp
  src/lab/untrusted.cpp
  src/lab/plan.cpp
  src/lab/outcomes.cpp
  src/lab/statistics.cpp
  src/lab/analyze.cpp
  src/lab/report.cpp
  src/lab/analyze_sensitivity.cpp
)
target_link_libraries(quorvel_lab PUBLIC quorvel_app PkgConfig::TOMLPLUSPLUS PkgConfig::PLPLOT PkgConfig::GSL PkgConfig::LIBCRYPTO)
target_compile_definitions(quorvel_lab PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")
# The source commit for experiment.json, looked up at every build, not only at configure time.
add_custom_target(quorvel_lab_commit
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${CMAKE_BINARY_DIR}/lab/lab_commit.h
          -P ${CMAKE_SOURCE_DIR}/cmake/lab_commit.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/lab/lab_commit.h
  COMMENT "Looking up the source commit for quorvel-lab")
add_dependencies(quorvel_lab quorvel_lab_commit)
target_include_directories(quorvel_lab PRIVATE ${CMAKE_BINARY_DIR}/lab)

add_executable(quorvel-lab src/lab/lab_main.cpp)
target_link_libraries(quorvel-lab PRIVATE quorvel_lab PkgConfig::CLI11)
target_compile_definitions(quorvel-lab PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")

install(TARGETS quorvel-lab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/lab/example.toml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel)
