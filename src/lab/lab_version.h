// quorvel-lab's version and the source commit it was built from, as the
// records of a results folder name them.
#ifndef QUORVEL_LAB_VERSION_H
#define QUORVEL_LAB_VERSION_H

// Written at every build (cmake/lab_commit.cmake).
#if __has_include("lab_commit.h")
#include "lab_commit.h"
#endif
#ifndef QUORVEL_VERSION
#define QUORVEL_VERSION "0"
#endif
#ifndef QUORVEL_COMMIT
#define QUORVEL_COMMIT "unknown"
#endif

#endif
