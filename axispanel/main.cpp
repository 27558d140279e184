/*
 * Runs the panel and turns its result into the exit status.
 */
#include "program_start.h"

int main(int argc, char** argv) { return panel::processExitStatus(panel::runProgram(argc, argv)); }
