#pragma once

#include <QByteArray>
#include <QString>

namespace vh {

// A config.ini that is not UTF-8, read in the system's 8-bit code page (Latin-1 where there is none).
QString decode_system_8bit(const QByteArray& content);

// The line end of the example file: what the system's own editors write.
extern const char* const CONFIG_LINE_END;

} // namespace vh
