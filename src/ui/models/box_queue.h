#pragma once

#include "card_values.h"

#include <QList>
#include <QString>

#include <functional>

namespace vh {

// A command's closing box.
struct WaitingBox {
    BoxKind kind;
    QString title;
    QString text;
};

// The commands' boxes, one at a time: a box that comes while another is open (a modal box runs the
// event loop) waits for it.
class BoxQueue {
  public:
    // Shows box with show_one once those before it are closed. True for the call that showed every box
    // (it returns once the last is closed); false for one whose box waits its turn.
    bool show(WaitingBox box, const std::function<void(const WaitingBox&)>& show_one);

  private:
    QList<WaitingBox> waiting_;
    bool open_ = false;
};

} // namespace vh
