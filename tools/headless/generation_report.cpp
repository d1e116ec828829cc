// Prints the generation report the program prints at start-up, for each seed
// on the command line: the same seed must give the same people on Linux, on
// Windows and in the browser, and the tests compare these lines.
#include "main.h"
#include "util.h"

#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: generation_report SEED...\n");
        return 2;
    }
#ifdef _WIN32
    // Lines end in "\n" alone, as the program's do: byte for byte Linux's report.
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    for (int i = 1; i < argc; i++) {
        char *end = nullptr;
        unsigned long seed = strtoul(argv[i], &end, 10);
        if (*argv[i] == '\0' || *end != '\0' || seed > 4294967295ul) {
            fprintf(stderr, "generation_report: \"%s\" is not a seed (0 to 4294967295)\n", argv[i]);
            return 2;
        }
        printf("seed %lu\n", seed);
        SetRandomSeed((unsigned int)seed);
        initPeopleAndBubbles();
    }
    return 0;
}
