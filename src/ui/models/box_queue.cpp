#include "box_queue.h"

namespace vh {

bool BoxQueue::show(WaitingBox box, const std::function<void(const WaitingBox&)>& show_one) {
    waiting_.append(std::move(box));
    if (open_) return false; // shown once the open one is closed
    open_ = true;
    while (!waiting_.isEmpty())
        show_one(waiting_.takeFirst());
    open_ = false;
    return true;
}

} // namespace vh
