#pragma once

#include <QString>

namespace vh {

// A step that can fail, as a value: whether it worked, and a text for the user and the log (why it
// failed; on success what it did, or nothing).
struct Outcome {
    bool ok = false;
    QString message;
};

} // namespace vh
