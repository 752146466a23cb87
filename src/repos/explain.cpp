#include "explain.h"

#include "core/askpass.h"
#include "core/git.h"
#include "core/redact.h"
#include "core/remote_url.h"

#include <QRegularExpression>

#include <optional>

namespace vh {

namespace {

struct Explanation {
    const char* pattern; // in git's message, whatever the case
    const char* text;    // null: the repository is not there, said by where its address comes from
};

const char* const CREDENTIALS = "Le serveur demande un identifiant valide.";
// Said with where the address comes from: config.ini's url for a clone, the working copy's origin for
// a check or an update.
const char* const NOT_FOUND = nullptr;
const char* const NOT_FOUND_CONFIG =
    "Depot introuvable sur le serveur : verifiez l'adresse (url) dans config.ini.";
const char* const NOT_FOUND_ORIGIN =
    "Depot introuvable sur le serveur : verifiez l'adresse de origin de ce depot (ci-dessous).";
const char* const UNREACHABLE = "Serveur injoignable : verifiez le reseau ou le VPN.";
// git daemon's refusal of a name it does not serve, said by where the address comes from.
const char* const NOT_SHARED_CONFIG =
    "Depot absent du serveur ou non partage : verifiez l'adresse (url) dans config.ini.";
const char* const NOT_SHARED_ORIGIN =
    "Depot absent du serveur ou non partage : verifiez l'adresse de origin de ce depot (ci-dessous).";
const QLatin1String DAEMON_REFUSAL("fatal: remote error: access denied or repository not exported");
const char* const CUT = "La connexion a ete coupee pendant le transfert : reessayez.";
const char* const LOCKED =
    "Une autre operation git est en cours dans ce depot : reessayez quand elle sera finie.";

// The first pattern found wins: the more precise ones come first.
const Explanation EXPLANATIONS[] = {
    {"Host key verification failed",
     "Cle du serveur SSH inconnue : connectez-vous une fois avec ssh pour l'accepter."},
    {"could not read Username", CREDENTIALS},
    {"could not read Password", CREDENTIALS},
    {"Authentication failed", CREDENTIALS},
    {"Permission denied (publickey", CREDENTIALS},
    {"The requested URL returned error: 401", CREDENTIALS},
    {"The requested URL returned error: 403",
     "Ce compte n'a pas acces a ce depot : demandez l'acces a l'administrateur du serveur."},
    {"Repository not found", NOT_FOUND}, // a hosting service's own line over ssh (its stderr as it is)
    {"' not found", NOT_FOUND},          // git over HTTP: "fatal: repository '{url}' not found"
    {"The requested URL returned error: 404", NOT_FOUND},
    {"does not appear to be a git repository", NOT_FOUND}, // a path, over ssh or on a share
    {"DENIED by fallthru", NOT_FOUND},                     // gitolite: a name it knows nothing of
    {"Could not resolve host", UNREACHABLE},
    {"Connection refused", UNREACHABLE},
    {"Failed to connect", UNREACHABLE},
    {"Network is unreachable", UNREACHABLE},
    {"No route to host", UNREACHABLE},
    {"Connection timed out", UNREACHABLE},
    {"SSL certificate problem", "Certificat du serveur refuse."},
    {"server certificate verification failed", "Certificat du serveur refuse."},
    {"No space left on device", "Disque plein."},
    {"index.lock", LOCKED},
    {"cannot lock ref", LOCKED},
    {".lock': File exists", LOCKED},
    {"detected dubious ownership",
     "Depot d'un autre compte : git refuse d'y travailler sous votre compte tant que vous ne lui faites pas "
     "confiance."},
    {"Not possible to fast-forward",
     "Branche divergente : des commits locaux sont absents du serveur, fusion a faire a la main."},
    {"untracked working tree files would be overwritten",
     "Des fichiers non suivis portent le nom de fichiers entrants : deplacez-les puis recommencez."},
    {"would be overwritten by merge",
     "Des fichiers modifies localement bloquent la mise a jour : la restauration les met de cote, "
     "relancez ensuite la mise a jour."},
    // Last: a cut that any of the above may also end with.
    {"early EOF", CUT},
    {"unexpected disconnect while reading sideband packet", CUT},
    {"RPC failed", CUT},
    {"the remote end hung up unexpectedly", CUT},
};

// "...returned error: 502" -> "502"; empty unless a 5xx code follows.
QString server_error_code(const QString& text) {
    static const QString marker = QStringLiteral("The requested URL returned error: 5");
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0) return {};
    const QString code = text.mid(at + marker.size() - 1, 3);
    return code.size() == 3 && code[1].isDigit() && code[2].isDigit() ? code : QString();
}

// "fatal: Authentication failed for 'http://host:3000/depot.git/'" -> "host:3000"; empty otherwise.
QString refusing_server(const QString& text) {
    static const QString marker = QStringLiteral("Authentication failed for '");
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at < 0) return {};
    const qsizetype start = at + marker.size();
    return RemoteUrl::read(text.mid(start, text.indexOf(u'\'', start) - start)).host_shown();
}

// What a server wrote, which git passes on after "remote: " (its messages) or "remote error: " (its
// refusal, "fatal: remote error: ..."), at the start of a line or after a prefix ("fatal: ", "Erreur
// fetch : "): where the line is the server's, or none for git's own line.
struct ServerWords {
    QStringView before; // our own prefix, without git's "fatal: " or "error: "
    QStringView words;
};
std::optional<ServerWords> server_words(QStringView line) {
    for (const QLatin1String marker : {QLatin1String("remote error: "), QLatin1String("remote: ")}) {
        const qsizetype at = line.indexOf(marker);
        if (at != 0 && !(at > 0 && line.left(at).endsWith(QLatin1String(": ")))) continue;
        QStringView before = line.left(at);
        for (const QLatin1String git_prefix : {QLatin1String("fatal: "), QLatin1String("error: ")})
            if (before.endsWith(git_prefix)) before.chop(git_prefix.size());
        // git pads the server's lines with spaces, to clear a progress line.
        return ServerWords{before, line.mid(at + marker.size()).trimmed()};
    }
    return std::nullopt;
}

// "Enumerating objects: 5, done.", "Total 3 (delta 0), reused 0 (delta 0)": the progress of git's
// server side, in whatever language the server speaks: a short label, a colon and a count, or "Total"
// and a count.
bool server_progress(QStringView words) {
    static const QRegularExpression count(QStringLiteral("^(?:[^:]{1,60}: +\\d|Total \\d)"));
    return count.match(words).hasMatch();
}

// git's own lines of its message, without what servers wrote.
QString own_lines(const QString& git_text) {
    QStringList own;
    for (QStringView line : QStringView(git_text).split(u'\n'))
        if (!server_words(line)) own << line.toString();
    return own.join(u'\n');
}

} // namespace

bool server_unreachable(const QString& git_text) {
    if (git_text.contains(UNANSWERED_START)) return true;
    const QString own = own_lines(git_text);
    for (const Explanation& explanation : EXPLANATIONS)
        if (explanation.text == UNREACHABLE &&
            own.contains(QLatin1String(explanation.pattern), Qt::CaseInsensitive))
            return true;
    return false;
}

bool repository_missing(const QString& git_text) {
    if (git_text.contains(DAEMON_REFUSAL)) return true;
    const QString own = own_lines(git_text);
    for (const Explanation& explanation : EXPLANATIONS) {
        if (!own.contains(QLatin1String(explanation.pattern), Qt::CaseInsensitive)) continue;
        return !explanation.text; // the first that applies, as the explanation reads it
    }
    return false;
}

bool needs_password(const QString& git_text) {
    const QString own = own_lines(git_text);
    for (const char* pattern : {"could not read Username", "could not read Password", "Authentication failed",
                                "The requested URL returned error: 401"})
        if (own.contains(QLatin1String(pattern), Qt::CaseInsensitive)) return true;
    return false;
}

QList<QLatin1String> explanation_patterns() {
    QList<QLatin1String> patterns{QLatin1String("Authentication failed for '"),
                                  QLatin1String("The requested URL returned error: 5"), DAEMON_REFUSAL};
    for (const Explanation& explanation : EXPLANATIONS)
        patterns << QLatin1String(explanation.pattern);
    return patterns;
}

QString explain_git_failure(const QString& text, Address address) {
    // git daemon's one refusal, which git passes on as the server's: the daemon's own words, always these.
    if (text.contains(DAEMON_REFUSAL))
        return QString::fromLatin1(address == Address::Config ? NOT_SHARED_CONFIG : NOT_SHARED_ORIGIN);
    const QString git_text = own_lines(text);
    if (const QString server = refusing_server(git_text); !server.isEmpty())
        return QStringLiteral("Identifiants refuses par %1.").arg(server);
    if (const QString code = server_error_code(git_text); !code.isEmpty())
        return QStringLiteral("Le serveur a repondu par une erreur (%1) : reessayez plus tard.").arg(code);
    for (const Explanation& explanation : EXPLANATIONS) {
        if (!git_text.contains(QLatin1String(explanation.pattern), Qt::CaseInsensitive)) continue;
        if (!explanation.text)
            return QString::fromLatin1(address == Address::Config ? NOT_FOUND_CONFIG : NOT_FOUND_ORIGIN);
        return QString::fromLatin1(explanation.text);
    }
    return {};
}

QString with_explanation(const QString& failure, Address address) {
    const QString explanation = explain_git_failure(failure, address);
    QStringList lines;
    for (QStringView line : QStringView(failure).split(u'\n')) {
        const std::optional<ServerWords> server = server_words(line);
        // The counts git's server side reports as it prepares a pack are progress, no message.
        if (server && server_progress(server->words)) continue;
        lines << (server ? server->before.toString() + QStringLiteral("Le serveur dit : ") +
                               server->words.toString()
                         : line.toString());
    }
    const QString shown = lines.join(u'\n');
    return explanation.isEmpty() ? shown : explanation + u'\n' + shown;
}

QString with_origin_address(QString explained, const QString& git_text, const QString& origin_url) {
    if (!repository_missing(git_text)) return explained;
    const QString address = origin_url.isEmpty()
                                ? QStringLiteral("Ce depot n'a pas de remote origin.")
                                : QStringLiteral("Adresse de origin : %1").arg(mask_password(origin_url));
    const qsizetype advice_end = explained.indexOf(u'\n');
    explained.insert(advice_end < 0 ? explained.size() : advice_end, u'\n' + address);
    return explained;
}

} // namespace vh
