#include "app/quillon_app.hpp"

int main(int argc, char** argv) { return RunQuillon(argc, argv); }
