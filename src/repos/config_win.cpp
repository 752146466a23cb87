/*
 * Decodes by the Windows ANSI code page, which varies between machines.
 */
#include "config_platform.h"

namespace vh {

QString decode_system_8bit(const QByteArray& content) {
    return QString::fromLocal8Bit(content);
}

const char* const CONFIG_LINE_END = "\r\n";

} // namespace vh
