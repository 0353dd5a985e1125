/*
 * Hands control to Brackwell::main without passing on the command-line arguments.
 */
#include "Brackwell/brackwell.h"

int main() { Brackwell::main(); }
