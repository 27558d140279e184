#include "program_start.h"

int main(int argc, char** argv) { return panel::runProgram(argc, argv); }
