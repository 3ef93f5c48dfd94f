#include "quarvel_cli/cli.hpp"

int main(int argc, char** argv) { return quarvel_cli::main(argc, argv); }
