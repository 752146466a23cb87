/*
 * Turns INI text into sections of raw values, and expands their references only when a value is
 * asked for. parse_ini walks the lines once, keeping the current section, key and indent as its
 * state, and turns what it skips or merges into warnings instead of failing. ini_value then looks
 * a key up in its section, falls back to the defaults, and lets expand resolve the "%" references
 * recursively. A bad reference therefore fails the reading of that one value, not the parse.
 */
#include "ini.h"

#include <QHash>

namespace vh {

namespace {

qsizetype indent_of(const QString& line) {
    qsizetype n = 0;
    while (n < line.size() && line[n].isSpace())
        ++n;
    return n;
}

// The pointer leads into ini's own maps, so it holds only while ini is unchanged. The key is
// compared as given and stored keys are lower case, so a caller must pass it in lower case.
const QString* find_raw(const IniFile& ini, const IniSection& section, const QString& key) {
    auto it = section.values.constFind(key);
    if (it != section.values.constEnd()) return &*it;
    it = ini.defaults.values.constFind(key);
    return it != ini.defaults.values.constEnd() ? &*it : nullptr;
}

// The value asked for is depth 0, so a chain of ten references passes and an eleventh fails. This
// also ends a key that refers to itself.
constexpr int MAX_REFERENCE_DEPTH = 10;

// Appends to out, which every level of the recursion shares, so the size limit counts the whole
// result. With root = "D:/r", "%(root)s/x" finds ')' at 6, takes "root", appends "D:/r", resumes
// at 8 and ends as "D:/r/x". After a failure out may hold a partial text.
bool expand(const IniFile& ini, const IniSection& section, const QString& raw, int depth, QString& out,
            QString& error) {
    if (depth > MAX_REFERENCE_DEPTH) {
        error = QStringLiteral("references imbriquees trop profondement");
        return false;
    }
    qsizetype i = 0;
    while (i < raw.size()) {
        const qsizetype percent = raw.indexOf(u'%', i);
        if (percent < 0) {
            out += QStringView(raw).mid(i);
            break;
        }
        out += QStringView(raw).mid(i, percent - i);
        // Leaves the loop before another reference is expanded; the check after the loop reports
        // the error.
        if (out.size() > MAX_EXPANDED_CHARS) break;
        const QChar next = percent + 1 < raw.size() ? raw[percent + 1] : QChar();
        if (next == u'%') {
            out += u'%';
            i = percent + 2;
            continue;
        }
        const qsizetype close = next == u'(' ? raw.indexOf(u')', percent + 2) : -1;
        // Refuses a missing ')', an empty name as in "%()s", and a ')' that is last or not
        // followed by 's'.
        if (close < 0 || close == percent + 2 || close + 1 >= raw.size() || raw[close + 1] != u's') {
            error = QStringLiteral("'%' doit etre suivi de '%' ou de '(cle)s'");
            return false;
        }
        const QString ref = raw.mid(percent + 2, close - percent - 2).toLower();
        const QString* value = find_raw(ini, section, ref);
        if (!value) {
            error = QStringLiteral("la cle '%1' n'existe pas").arg(ref);
            return false;
        }
        // The lookup restarts from the section asked for, not from where the value was found, so a
        // default that mentions %(root)s gets the section's own root when it has one.
        if (!expand(ini, section, *value, depth + 1, out, error)) return false;
        i = close + 2;
    }
    // References that fan out grow a value exponentially: a few hundred bytes can ask for gigabytes.
    if (out.size() > MAX_EXPANDED_CHARS) {
        error = QStringLiteral("valeur trop longue une fois developpee (plus de %1 caracteres)")
                    .arg(MAX_EXPANDED_CHARS);
        return false;
    }
    return true;
}

} // namespace

IniFile parse_ini(const QString& text, const QString& file_name) {
    IniFile ini;
    IniSection* current = nullptr;
    QString current_key;
    qsizetype key_indent = 0;
    const auto warn = [&](int line_no, const QString& why) {
        ini.warnings << line_warning(file_name, line_no, why);
    };
    // Giving these keys a real place to land keeps them out of the section before, and lets their
    // continuation lines follow them.
    IniSection unclosed; // the keys under a section line without its ']' go nowhere

    // Positions, not pointers: appending to ini.sections may move its elements.
    QHash<QString, qsizetype> section_index; // name -> position in ini.sections
    // CR LF, LF and the CR alone of old Mac editors all end a line.
    QString normalised = text;
    // CR LF must go first, or each would become two line ends and every later line number in the
    // warnings would be off.
    normalised.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(u'\r', u'\n');
    const QStringList lines = normalised.split(u'\n');
    for (int index = 0; index < lines.size(); ++index) {
        const int line_no = index + 1;
        const QString& line = lines[index];
        const QString stripped = line.trimmed();
        // Skipped before the indent is looked at, so a blank or comment line does not end a value
        // that continues below it.
        if (stripped.isEmpty() || stripped.startsWith(u'#') || stripped.startsWith(u';')) continue;

        const qsizetype indent = indent_of(line);
        if (current && !current_key.isEmpty() && indent > key_indent) {
            QString& value = current->values[current_key];
            // A key with nothing after its delimiter takes its first continuation line without a
            // leading line break.
            if (!value.isEmpty()) value += u'\n';
            value += stripped;
            continue;
        }
        key_indent = indent;
        // Cleared for section lines too, so an indented key just below a header is read as a key
        // and not as a continuation.
        current_key.clear();

        // The last ']' closes the name, so "[a]b]" names the section "a]b".
        const qsizetype close = stripped.lastIndexOf(u']');
        if (stripped.startsWith(u'[') && close > 1) {
            const QString name = stripped.mid(1, close - 1);
            if (name == QLatin1String("DEFAULT")) {
                current = &ini.defaults;
                continue;
            }
            const auto known = section_index.constFind(name);
            if (known != section_index.constEnd()) {
                current = &ini.sections[*known];
                warn(line_no, QStringLiteral("section [%1] repetee, fusionnee avec la premiere").arg(name));
            } else {
                section_index.insert(name, ini.sections.size());
                ini.sections.append({name, {}});
                current = &ini.sections.last();
            }
            continue;
        }
        if (stripped.startsWith(u'[') && close < 0) {
            warn(line_no, QStringLiteral("section sans ']', ignoree avec ses cles : %1").arg(stripped));
            current = &unclosed;
            continue;
        }
        if (!current) {
            warn(line_no, QStringLiteral("reglage avant la premiere section, ignore : %1").arg(stripped));
            continue;
        }
        qsizetype delimiter = stripped.indexOf(u'=');
        const qsizetype colon = stripped.indexOf(u':');
        if (delimiter < 0 || (colon >= 0 && colon < delimiter)) delimiter = colon;
        const QString key = delimiter > 0 ? stripped.left(delimiter).trimmed().toLower() : QString();
        if (key.isEmpty()) {
            warn(line_no, QStringLiteral("ligne illisible, ignoree : %1").arg(stripped));
            continue;
        }
        if (current->values.contains(key))
            warn(line_no, QStringLiteral("cle '%1' repetee dans [%2], la derniere valeur compte")
                              .arg(key, current->name));
        current->values.insert(key, stripped.mid(delimiter + 1).trimmed());
        current->lines.insert(key, line_no);
        current_key = key;
    }
    return ini;
}

QString line_warning(const QString& file_name, int line_no, const QString& why) {
    return QStringLiteral("%1 ligne %2 : %3").arg(file_name).arg(line_no).arg(why);
}

Expected<QString> ini_value(const IniFile& ini, const IniSection& section, const QString& key) {
    const QString* raw = find_raw(ini, section, key);
    if (!raw) return QString();
    QString out;
    QString why;
    if (!expand(ini, section, *raw, 0, out, why)) return Expected<QString>::failure(why);
    return out;
}

} // namespace vh
