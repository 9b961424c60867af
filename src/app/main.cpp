/*
 * Hands the argument vector, program name included, to taliro::run and returns its status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) {
    return taliro::run({argv, static_cast<std::size_t>(argc)});
}
