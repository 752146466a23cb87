// A stand-in for the program in self-update tests, on every system: answers "--version" as the
// program does, and exits 1 instead when its own file ends with "exit1" (a published version that
// starts but fails). Bytes appended to it make each published version differ; it still runs.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    std::ifstream self(argv[0], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>()};
    if (bytes.size() >= 5 && bytes.compare(bytes.size() - 5, 5, "exit1") == 0) return 1;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) std::puts("Varnholt 0.0.0 (stand-in)");
    return 0;
}
