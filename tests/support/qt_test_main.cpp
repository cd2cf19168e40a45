// Test main for tests that need the toolkit but no browser engine.

#include "toolkit_test_main.h"

int main(int argc, char** argv) { return RunToolkitTests(argc, argv, nullptr, nullptr); }
