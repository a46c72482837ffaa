#pragma once
// The program's entry: parses the command line and runs what it asks for.
// Returns the process exit code.
int RunQuillon(int argc, char** argv);
