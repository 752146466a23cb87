#pragma once

#include <QLocalServer>
#include <QString>

namespace vh {

// The open window's door for a second start from the same program folder: a local socket only this
// user can open. A second start knocks, the window comes to the front, and the second start ends.
class InstanceChannel : public QObject {
    Q_OBJECT

  public:
    InstanceChannel(QObject* parent, const QString& program_folder);

  signals:
    void knocked();

  private:
    QLocalServer server_;
};

// In a second start: asks the window open from that folder to come to the front. True when one did.
bool bring_running_window_forward(const QString& program_folder);

} // namespace vh
