#pragma once

#include "process.h"

#include <QByteArray>

namespace vh {

// A transfer runs with git's packet trace on its standard error (GIT_TRACE_PACKET=2): its first packet
// read tells that the server has answered, which no progress line says. Reads that standard error as
// it comes, lines split across chunks included.
class TransferReader {
  public:
    TransferSigns read(const QByteArray& chunk);
    // The chunk without the trace's lines, for whoever follows the progress (a line cut at the chunk's
    // end waits for its end).
    QByteArray without_trace(const QByteArray& chunk);

  private:
    QByteArray partial_; // the last line so far, for read
    QByteArray held_;    // the same, for without_trace
};

// git's standard error without the trace's lines.
QByteArray without_packet_trace(const QByteArray& err);

// The environment that turns the trace on.
inline const QString PACKET_TRACE_ENV = QStringLiteral("GIT_TRACE_PACKET=2");

} // namespace vh
