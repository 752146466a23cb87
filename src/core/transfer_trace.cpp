#include "transfer_trace.h"

namespace vh {

namespace {

// "12:34:56.789012 pkt-line.c:80    packet:        fetch< version 2": a line of git's packet trace.
bool trace_line(QByteArrayView line) {
    return line.contains("pkt-line.c:") && line.contains("packet:");
}

// Whether a trace line is a packet this side read ("fetch< ..."), not one it sent ("fetch> ...").
bool packet_read(QByteArrayView line) {
    QByteArrayView rest = line.sliced(line.indexOf("packet:") + 7).trimmed();
    for (qsizetype i = 0; i < rest.size(); ++i)
        if (rest[i] == '<' || rest[i] == '>' || rest[i] == ' ') return rest[i] == '<';
    return false;
}

// git's own reports while objects come in or are worked on here (a server's lines start "remote: ").
bool receiving_line(QByteArrayView line) {
    if (line.startsWith("remote:")) return false;
    for (const char* label :
         {"Receiving objects:", "Resolving deltas:", "Updating files:", "Checking out files:"})
        if (line.startsWith(label)) return true;
    return false;
}

// Each whole line of text (ended by '\n' or '\r'), the rest left in partial.
template <typename Line> void whole_lines(QByteArray& partial, const QByteArray& chunk, Line line) {
    partial += chunk;
    qsizetype start = 0;
    for (qsizetype i = 0; i < partial.size(); ++i) {
        if (partial[i] != '\n' && partial[i] != '\r') continue;
        line(QByteArrayView(partial).sliced(start, i + 1 - start));
        start = i + 1;
    }
    partial.remove(0, start);
}

} // namespace

TransferSigns TransferReader::read(const QByteArray& chunk) {
    TransferSigns signs;
    whole_lines(partial_, chunk, [&](QByteArrayView line) {
        if (trace_line(line)) {
            signs.answered = signs.answered || packet_read(line);
        } else if (receiving_line(line)) {
            signs.answered = signs.receiving = true;
        } else if (line.startsWith("remote:")) {
            // The server's own words: it has answered, even where no trace comes (a git without it).
            signs.answered = true;
        }
    });
    // A line longer than any git writes is no line of the trace's: its start is forgotten.
    if (partial_.size() > 4096) partial_.clear();
    return signs;
}

QByteArray TransferReader::without_trace(const QByteArray& chunk) {
    QByteArray kept;
    whole_lines(held_, chunk, [&](QByteArrayView line) {
        if (!trace_line(line)) kept += line;
    });
    if (held_.size() > 4096) {
        kept += held_;
        held_.clear();
    }
    return kept;
}

QByteArray without_packet_trace(const QByteArray& err) {
    QByteArray partial;
    QByteArray kept;
    whole_lines(partial, err, [&](QByteArrayView line) {
        if (!trace_line(line)) kept += line;
    });
    return trace_line(partial) ? kept : kept + partial;
}

} // namespace vh
