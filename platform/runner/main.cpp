// The main() every program links: the runner.
#include "runner/runner.h"

int main(int argc, char** argv) { return plat::runner::Main(argc, argv); }
