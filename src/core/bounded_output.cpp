#include "bounded_output.h"

#include <algorithm>

namespace vh {

void BoundedOutput::append(const char* bytes, qsizetype n) {
    if (keep == Keep::Head) {
        const qsizetype room = std::max<qsizetype>(0, limit - data.size());
        data.append(bytes, std::min(n, room));
        cut += n - std::min(n, room);
        return;
    }
    data.append(bytes, n);
    // The tail is trimmed in steps of a whole limit, so that trimming stays linear in the output.
    if (data.size() >= 2 * limit) {
        const qsizetype drop = data.size() - limit;
        data.remove(0, drop);
        cut += drop;
    }
}

QByteArray BoundedOutput::kept() {
    if (data.size() > limit) {
        cut += data.size() - limit;
        data.remove(0, data.size() - limit);
    }
    return data;
}

} // namespace vh
