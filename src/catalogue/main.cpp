// Prints the page's catalogue of commands, window services and events as TypeScript, generated
// from the core's declarations; scripts/generate-catalogue writes it into the page.

#include <iostream>

#include "lib/catalogue_typescript.hpp"
#include "lib/command_list.hpp"

int main(int argc, char**) {
    if (argc > 1) {
        std::cerr << "usage: taliro-catalogue (prints ui/src/api/catalogue.generated.ts)\n";
        return 2;
    }
    std::cout << taliro::catalogue_typescript(taliro::command_list());
    return std::cout.flush() ? 0 : 1;
}
