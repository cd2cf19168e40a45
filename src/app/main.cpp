#include "app/startup.h"

int main(int argc, char** argv) { return kefan::RunProgram(argc, argv); }
