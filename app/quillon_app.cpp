#include "app/quillon_app.hpp"

#include <cstdio>

int RunQuillon(int /*argc*/, char** /*argv*/) {
    std::fprintf(stderr, "quillon: the desktop interface is not available in this build\n");
    return 2;
}
