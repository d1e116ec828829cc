#include "lab/lab_message.h"

#include "lab/untrusted.h"

#include <cstdio>

int report(int status, const std::string &message)
{
    // Nothing a file or an argument held reaches the terminal raw.
    fprintf(stderr, "quorvel-lab: %s\n", escapeControls(message).c_str());
    return status;
}
