// libFuzzer target for the config.ini reader: any bytes, no crash, no hang, no sanitizer report.
#include "repos/config.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const vh::ParsedRepos parsed =
        vh::parse_repos(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    for (const vh::RepoEntry& entry : parsed.entries)
        if (entry.url.isEmpty() || entry.path.isEmpty()) __builtin_trap();
    return 0;
}
