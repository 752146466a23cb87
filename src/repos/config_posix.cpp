/*
 * Decodes non-UTF-8 config.ini as Latin-1, where every byte is valid.
 */
#include "config_platform.h"

namespace vh {

QString decode_system_8bit(const QByteArray& content) {
    return QString::fromLatin1(content);
}

const char* const CONFIG_LINE_END = "\n";

} // namespace vh
