// A stand-in for the program in self-update tests, on every system: answers "--version" as the program
// does; started without it, as a relaunch starts the program, writes the marker of its version to
// relance.txt in its current folder. The marker is what follows the last MARKER in its own file (see
// test::program_bytes); a marker ending with "exit1" makes it exit 1 instead, a version that starts but
// fails.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    static const std::string MARKER = "\nVARNHOLT-MARQUE:";
    std::ifstream self(argv[0], std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(self), std::istreambuf_iterator<char>()};
    const std::size_t at = bytes.rfind(MARKER);
    const std::string marker = at == std::string::npos ? std::string() : bytes.substr(at + MARKER.size());
    if (marker.size() >= 5 && marker.compare(marker.size() - 5, 5, "exit1") == 0) return 1;
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::puts("Varnholt 0.0.0 (stand-in)");
        return 0;
    }
    std::ofstream relaunched("relance.txt", std::ios::binary);
    relaunched << marker << '\n';
    return relaunched ? 0 : 1;
}
