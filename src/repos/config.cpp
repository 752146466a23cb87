#include "config.h"

#include "config_platform.h"
#include "core/log.h"
#include "core/paths.h"
#include "ini.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace vh {

namespace {

const QString CONFIG_NAME = QStringLiteral("config.ini");

// UTF-8, with or without the byte-order mark Notepad writes; UTF-16 with its mark (Notepad's
// "Unicode", PowerShell 5's ">"). Anything else was saved in the Windows code page: read it as the
// system's 8-bit code page (Latin-1 where the system has none).
QString decode_config(QByteArray content, QStringList& warnings) {
    if (const std::optional<QStringConverter::Encoding> marked = QStringConverter::encodingForData(content);
        marked == QStringConverter::Utf16LE || marked == QStringConverter::Utf16BE) {
        QStringDecoder utf16(*marked, QStringDecoder::Flag::Stateless);
        const QString text = utf16(content);
        if (!utf16.hasError()) return text;
    }
    if (content.startsWith("\xEF\xBB\xBF")) content.remove(0, 3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(content);
    if (!utf8.hasError()) return text;
    warnings << QStringLiteral("%1 n'est pas en UTF-8 : lu dans le codage du systeme").arg(CONFIG_NAME);
    return decode_system_8bit(content);
}

constexpr const char* SETTINGS_SECTION = "varnholt";

// The program's own section: how many repositories a check examines at once, how often the watch asks,
// how long a server may stay silent.
void read_settings(const IniFile& ini, const IniSection& section, ParsedRepos& parsed) {
    struct Setting {
        const char* key;
        int least;
        int most;
        int* value; // holds the default until the file says otherwise
    };
    const Setting settings[] = {
        {"verifications_simultanees", 1, MAX_SIMULTANEOUS_CHECKS, &parsed.settings.simultaneous_checks},
        {"surveillance_minutes", 0, MAX_WATCH_MINUTES, &parsed.settings.watch_minutes},
        {"attente_serveur_secondes", MIN_SERVER_WAIT_SECONDS, MAX_SERVER_WAIT_SECONDS,
         &parsed.settings.server_wait_seconds},
    };
    for (const Setting& setting : settings) {
        const QString key = QLatin1String(setting.key);
        if (!section.values.contains(key)) continue;
        const Expected<QString> read = ini_value(ini, section, key);
        const QString text = (read.ok() ? read.value() : read.error()).trimmed();
        bool number = false;
        const int value = text.toInt(&number);
        if (read.ok() && number && value >= setting.least && value <= setting.most) {
            *setting.value = value;
            continue;
        }
        parsed.warnings << QStringLiteral(
                               "%1 : [%2] %3 = '%4' : un nombre de %5 a %6 est attendu, %7 est pris")
                               .arg(CONFIG_NAME, QLatin1String(SETTINGS_SECTION), key, text)
                               .arg(setting.least)
                               .arg(setting.most)
                               .arg(*setting.value);
    }
}

// Whether a value of the section or of DEFAULT names key in a "%(key)s" reference.
bool referenced(const IniFile& ini, const IniSection& section, const QString& key) {
    const QString reference = QStringLiteral("%(") + key + QStringLiteral(")s");
    for (const IniSection* in : {&section, &ini.defaults})
        for (const QString& value : in->values)
            if (value.contains(reference, Qt::CaseInsensitive)) return true;
    return false;
}

} // namespace

QByteArray default_config_content() {
    const char* eol = CONFIG_LINE_END;
    const QList<QByteArray> lines = {
        "; Configuration des depots Git a surveiller",
        "; Les chemins (path) sont relatifs a l'emplacement de l'exe",
        "; Ajouter autant de sections [repo:NomDuRepo] que necessaire",
        "",
        "; Reglages facultatifs, dans une section [varnholt] :",
        ";   verifications_simultanees = 8    (depots examines a la fois, de 1 a 32)",
        ";   surveillance_minutes = 10        (interroger les serveurs toutes les n minutes, 0 : jamais)",
        ";   attente_serveur_secondes = 300   (silence admis d'un serveur qui prepare un envoi, de 30 a "
        "3600)",
        "",
        "[repo:Exemple]",
        QByteArray("url = ") + EXAMPLE_URL,
        "path = ../MonRepo",
        "",
    };
    QByteArray content;
    for (const QByteArray& line : lines)
        content += line + eol;
    return content;
}

ParsedRepos parse_repos(const QByteArray& content) {
    ParsedRepos parsed;
    const IniFile ini = parse_ini(decode_config(content, parsed.warnings), CONFIG_NAME);
    parsed.warnings += ini.warnings;
    for (const IniSection& section : ini.sections) {
        if (section.name == QLatin1String(SETTINGS_SECTION)) {
            read_settings(ini, section, parsed);
            continue;
        }
        if (!section.name.startsWith(QLatin1String("repo:"))) continue;
        RepoEntry entry{section.name.mid(5), {}, {}};
        bool readable = true;
        const std::pair<QString, QString*> fields[] = {{QStringLiteral("url"), &entry.url},
                                                       {QStringLiteral("path"), &entry.path}};
        // A misspelt key ("ulr") would leave its section without a url, silently. Other keys serve the
        // values' "%(key)s" references.
        for (auto known = section.lines.cbegin(); known != section.lines.cend(); ++known)
            if (known.key() != fields[0].first && known.key() != fields[1].first &&
                !referenced(ini, section, known.key()))
                parsed.warnings << line_warning(
                    CONFIG_NAME, known.value(),
                    QStringLiteral("cle inconnue '%1' dans [%2] (url ou path attendu)")
                        .arg(known.key(), section.name));
        for (const auto& [key, field] : fields) {
            const Expected<QString> value = ini_value(ini, section, key);
            if (!value.ok()) {
                const QString why = QStringLiteral("section [%1] ignoree, cle '%2' : %3")
                                        .arg(section.name, key, value.error());
                // A value inherited from DEFAULT has no line in the section.
                const int line = section.lines.value(key);
                parsed.warnings << (line > 0 ? line_warning(CONFIG_NAME, line, why)
                                             : QStringLiteral("%1 : %2").arg(CONFIG_NAME, why));
                readable = false;
                break;
            }
            *field = value.value().trimmed();
        }
        // A NUL would cut the path git receives: the clone would land elsewhere.
        if (readable && (entry.url.contains(QChar(0)) || entry.path.contains(QChar(0)))) {
            parsed.warnings << QStringLiteral("%1 : section [%2] ignoree : caractere NUL dans une valeur")
                                   .arg(CONFIG_NAME, section.name);
            continue;
        }
        if (readable && !entry.url.isEmpty() && !entry.path.isEmpty()) parsed.entries << entry;
    }
    if (parsed.entries.size() > MAX_REPOSITORIES) {
        parsed.warnings << QStringLiteral("%1 : %2 depots, seuls les %3 premiers sont verifies")
                               .arg(CONFIG_NAME)
                               .arg(parsed.entries.size())
                               .arg(MAX_REPOSITORIES);
        parsed.entries.resize(MAX_REPOSITORIES);
    }
    return parsed;
}

QList<RepoEntry> load_repos() {
    return load_config().entries;
}

ParsedRepos load_config() {
    const QString path = get_config_path();
    QFile file(path);
    // A link to nowhere is not a missing file: the example is never written where it points.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        const bool written = file.open(QIODevice::WriteOnly) && file.write(default_config_content()) >= 0;
        if (!written) log.error(QStringLiteral("Impossible de creer %1 : %2").arg(path, file.errorString()));
        return {.example = written};
    }
    // Nothing read, and why: in the log and for the window.
    const auto unread = [](const QString& why) {
        log.warning(why);
        ParsedRepos nothing;
        nothing.warnings << why;
        return nothing;
    };
    // A FIFO would block the start for ever and a device never end: only a regular file is read.
    const QFileInfo info(path);
    if (!info.isFile())
        return unread(QStringLiteral("%1 n'est pas un fichier ordinaire : aucun depot lu").arg(path));
    if (info.size() > MAX_CONFIG_BYTES)
        return unread(QStringLiteral("%1 est trop gros (%2 octets, %3 au plus) : aucun depot lu")
                          .arg(path)
                          .arg(info.size())
                          .arg(MAX_CONFIG_BYTES));
    if (!file.open(QIODevice::ReadOnly))
        return unread(QStringLiteral("%1 illisible : %2").arg(path, file.errorString()));
    const QByteArray content = file.read(MAX_CONFIG_BYTES);
    ParsedRepos parsed = parse_repos(content);
    parsed.example = content == default_config_content();
    for (const QString& warning : parsed.warnings)
        log.warning(warning);
    return parsed;
}

} // namespace vh
