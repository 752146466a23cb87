#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace vh {

// One watched repository of config.ini.
struct RepoEntry {
    QString name; // section name after "repo:", as written
    QString url;  // trimmed, never empty
    QString path; // as configured (relative to the program folder), trimmed, never empty

    bool operator==(const RepoEntry&) const = default;
};

inline constexpr const char* EXAMPLE_URL = "http://192.168.1.10:3000/user/repo";

// A config.ini larger than this is not read (a list of repositories is a few kilobytes).
inline constexpr qint64 MAX_CONFIG_BYTES = 16 * 1024 * 1024;
// At most this many repositories are checked and shown, the first ones of the file: a list beyond it
// is a mistake (a generated file), and its cards would fill the memory.
inline constexpr qsizetype MAX_REPOSITORIES = 10000;

// Reads config.ini (get_config_path) in file order, if it is a regular file of at most
// MAX_CONFIG_BYTES. When it does not exist, writes the commented
// example file and returns an empty list. Problems in the file are logged as WARNING records.
QList<RepoEntry> load_repos();

// How many repositories a check examines at once unless config.ini says otherwise
// ([varnholt] verifications_simultanees): below the 10 unauthenticated connections an SSH server
// accepts by default, and easily served by a Git server of the local network.
inline constexpr int DEFAULT_SIMULTANEOUS_CHECKS = 8;
inline constexpr int MAX_SIMULTANEOUS_CHECKS = 32;

// How often the watch asks the remotes whether something new arrived ([varnholt] surveillance_minutes;
// 0: never).
inline constexpr int DEFAULT_WATCH_MINUTES = 10;
inline constexpr int MAX_WATCH_MINUTES = 1440;

// How long a server may send nothing during a transfer before it is given up ([varnholt]
// attente_serveur_secondes): a server that builds a large pack before it sends says nothing for
// minutes, while git itself would wait.
inline constexpr int DEFAULT_SERVER_WAIT_SECONDS = 300;
inline constexpr int MIN_SERVER_WAIT_SECONDS = 30;
inline constexpr int MAX_SERVER_WAIT_SECONDS = 3600;

// The program's own settings, config.ini's [varnholt] section: read once per check, handed whole.
struct Settings {
    int simultaneous_checks = DEFAULT_SIMULTANEOUS_CHECKS;
    int watch_minutes = DEFAULT_WATCH_MINUTES;
    int server_wait_seconds = DEFAULT_SERVER_WAIT_SECONDS;
};

struct ParsedRepos {
    QList<RepoEntry> entries;
    QStringList warnings;
    Settings settings;
    bool example = false; // the file is still the example written at a first start
};

// load_repos with the program's own settings of config.ini.
ParsedRepos load_config();

// The content of a config.ini as entries, with a text for every line or section that was skipped.
ParsedRepos parse_repos(const QByteArray& content);

// The example file, with the platform's line ending.
QByteArray default_config_content();

} // namespace vh
