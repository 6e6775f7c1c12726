/*
 * Process entry: passes the arguments to program_entry, which never returns.
 */
#include "lib/run.hpp"

int main(int argc, char** argv) { ovlen::program_entry(argc, argv); }
