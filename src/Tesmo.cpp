// The program entry.
#include "TesmoApplication.h"

int main(int argc, char *argv[])
{
  return runTesmo(argc, argv);
}
