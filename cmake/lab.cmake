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
# zlib: tables written as .csv.gz, streamed, and read back by plot.
find_package(ZLIB REQUIRED)

# The lab's own code, compiled once for the tests' library and for the programs.
add_library(quorvel_lab_objects OBJECT
  src/lab/experiment.cpp
  src/lab/parameters.cpp
  src/lab/analysis_window.cpp
  src/lab/experiment_record.cpp
  src/lab/intervene.cpp
  src/lab/design.cpp
  src/lab/sensitivity.cpp
  src/lab/tables.cpp
  src/lab/lab_run.cpp
  src/lab/lab_runner.cpp
  src/lab/lab_message.cpp
  src/lab/progress.cpp
  src/lab/results.cpp
  src/lab/workers.cpp
  src/lab/plot_data.cpp
  src/lab/plot_table_stream.cpp
  src/lab/plot_tables.cpp
  src/lab/plot_people.cpp
  src/lab/plot_options.cpp
  src/lab/untrusted.cpp
  src/lab/quote.cpp
  src/lab/plan.cpp
  src/lab/atomic_file.cpp
  src/lab/owned_files.cpp
  src/lab/table_file.cpp
  src/lab/output_choice.cpp
  src/lab/codebook.cpp
  src/lab/outcomes.cpp
  src/lab/outcome_list.cpp
  src/lab/statistics.cpp
  src/lab/analyze.cpp
  src/lab/analyze_moves.cpp
  src/lab/outcomes_table.cpp
  src/lab/interactions.cpp
  src/lab/report.cpp
  src/lab/report_question.cpp
  src/lab/analyze_sensitivity.cpp
)
target_include_directories(quorvel_lab_objects PUBLIC src src/platform PRIVATE ${CMAKE_BINARY_DIR}/lab)
target_link_libraries(quorvel_lab_objects PUBLIC PkgConfig::TOMLPLUSPLUS PkgConfig::GSL PkgConfig::LIBCRYPTO ZLIB::ZLIB)
target_compile_definitions(quorvel_lab_objects PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")
# The figures: PLplot, and through it fonts and cairo.
add_library(quorvel_lab_figures OBJECT
  src/lab/lab_plot.cpp
  src/lab/plot_figures.cpp
  src/lab/plot_dose.cpp
  src/lab/plot_lines.cpp
  src/lab/plot_bars.cpp
  src/lab/plot_frame.cpp
  src/lab/plot_page.cpp
  src/lab/figure_files.cpp
)
target_include_directories(quorvel_lab_figures PUBLIC src src/platform)
target_link_libraries(quorvel_lab_figures PUBLIC PkgConfig::PLPLOT)

# All of it on the program's own library, for the tests and benchmarks.
add_library(quorvel_lab STATIC)
target_link_libraries(quorvel_lab PUBLIC quorvel_lab_objects quorvel_lab_figures quorvel_app)
# The source commit for experiment.json, looked up at every build, not only at configure time.
add_custom_target(quorvel_lab_commit
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${CMAKE_BINARY_DIR}/lab/lab_commit.h
          -P ${CMAKE_SOURCE_DIR}/cmake/lab_commit.cmake
  BYPRODUCTS ${CMAKE_BINARY_DIR}/lab/lab_commit.h
  COMMENT "Looking up the source commit for quorvel-lab")
add_dependencies(quorvel_lab_objects quorvel_lab_commit)

# The simulation as the program has it (the same sources and flags), on a
# backend that draws nowhere: the lab links no window, font or sound library.
add_library(platform_nowhere STATIC src/platform/backends/nowhere/nowhere.cpp src/platform/text_format.cpp)
target_include_directories(platform_nowhere PUBLIC src/platform)
add_library(quorvel_simulation_nowhere STATIC ${QUORVEL_CORE_SOURCES} src/main.cpp)
target_compile_definitions(quorvel_simulation_nowhere PRIVATE QUORVEL_NO_ENTRY)
target_include_directories(quorvel_simulation_nowhere PUBLIC src src/platform)
target_link_libraries(quorvel_simulation_nowhere PUBLIC platform_nowhere)

# quorvel-lab: run and merge anywhere; its plot hands over to quorvel-lab-plot.
add_executable(quorvel-lab src/lab/lab_main.cpp src/lab/plot_exec.cpp)
target_link_libraries(quorvel-lab PRIVATE quorvel_lab_objects quorvel_simulation_nowhere PkgConfig::CLI11)
target_compile_definitions(quorvel-lab PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")
add_executable(quorvel-lab-plot src/lab/lab_main.cpp)
target_link_libraries(quorvel-lab-plot PRIVATE quorvel_lab_objects quorvel_lab_figures quorvel_simulation_nowhere
                      PkgConfig::CLI11)
target_compile_definitions(quorvel-lab-plot PRIVATE QUORVEL_VERSION="${PROJECT_VERSION}")
add_dependencies(quorvel-lab quorvel-lab-plot)

install(TARGETS quorvel-lab RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A helper, not a command of its own: quorvel-lab plot finds it in lib/quorvel.
install(TARGETS quorvel-lab-plot RUNTIME DESTINATION lib/quorvel)
install(FILES docs/lab/example.toml DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/quorvel)
