#pragma once

#include "core/outcome.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vh {

// A small INI reader: sections, "key = value" or "key: value", keys not case-sensitive, whole-line
// "#" and ";" comments, continuation lines indented deeper than their key, and a DEFAULT section that
// every section inherits. Backslashes are plain characters, so Windows paths stay intact.
struct IniSection {
    QString name;
    QMap<QString, QString> values; // keys in lower case, values trimmed
    QMap<QString, int> lines;      // the line each key was last given on
};

struct IniFile {
    QList<IniSection> sections; // file order; DEFAULT is not among them
    IniSection defaults;
    QStringList warnings; // one text per skipped or repeated line
};

inline constexpr qsizetype MAX_EXPANDED_CHARS = 64 * 1024;

IniFile parse_ini(const QString& text, const QString& file_name);

// "config.ini ligne 12 : why": a warning that names the file and the line.
QString line_warning(const QString& file_name, int line_no, const QString& why);

// The value of key in section (or in DEFAULT) with "%%" and "%(key)s" expanded; fails with why for a
// malformed or unknown reference, or a value that would grow beyond MAX_EXPANDED_CHARS. An absent key
// gives an empty text.
Expected<QString> ini_value(const IniFile& ini, const IniSection& section, const QString& key);

} // namespace vh
