/*
 * Hands the whole run to RunProgram; its result is the process exit code.
 */
#include "app/Start.h"

int main(int argc, char** argv) {
  return marrowby::RunProgram(argc, argv);
}
