#include "remote_url.h"

#include <QUrl>

namespace vh {

namespace {

bool is_slash(QChar c) {
    return c == u'/' || c == u'\\';
}

// "\\server\share", "//server/share".
bool names_a_share(QStringView path) {
    return path.size() >= 2 && is_slash(path[0]) && is_slash(path[1]);
}

RemoteUrl folder_url(const QString& path) {
    return {.kind = names_a_share(path) ? RemoteUrl::Kind::Share : RemoteUrl::Kind::Folder, .folder = path};
}

RemoteUrl::Kind kind_of_scheme(const QString& scheme) {
    if (scheme == QLatin1String("ssh") || scheme == QLatin1String("git+ssh") ||
        scheme == QLatin1String("ssh+git"))
        return RemoteUrl::Kind::Ssh;
    if (scheme == QLatin1String("http")) return RemoteUrl::Kind::Http;
    if (scheme == QLatin1String("https")) return RemoteUrl::Kind::Https;
    if (scheme == QLatin1String("git")) return RemoteUrl::Kind::Git;
    return RemoteUrl::Kind::Other;
}

// Where git's "[user@]host:path" splits: its first colon, or the first after "]" when the host is
// bracketed ("[user@][::1]:path").
qsizetype host_colon(const QString& url) {
    const qsizetype host_start = url.startsWith(u'[') ? 0 : url.indexOf(QLatin1String("@["));
    if (host_start < 0) return url.indexOf(u':');
    const qsizetype close = url.indexOf(u']', host_start);
    return close < 0 ? url.indexOf(u':') : url.indexOf(u':', close);
}

RemoteUrl scp_like(const QString& url, qsizetype colon) {
    QString host = url.left(colon);
    RemoteUrl read{.kind = RemoteUrl::Kind::Ssh, .scheme = QStringLiteral("ssh")};
    const qsizetype bracket = host.indexOf(u'[');
    if (const qsizetype at = (bracket < 0 ? host : host.left(bracket)).lastIndexOf(u'@'); at >= 0) {
        read.user = host.left(at);
        host = host.mid(at + 1);
    }
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    read.host = host;
    return read;
}

} // namespace

RemoteUrl RemoteUrl::read(const QString& url) {
    if (url.isEmpty()) return {};
    if (const qsizetype scheme_end = url.indexOf(QLatin1String("://")); scheme_end > 0) {
        const QString scheme = url.left(scheme_end).toLower();
        const QUrl parsed(url);
        if (scheme == QLatin1String("file")) return folder_url(parsed.toLocalFile());
        return {.kind = kind_of_scheme(scheme),
                .scheme = scheme,
                .host = parsed.host(),
                .port = parsed.port(),
                .user = parsed.userName()};
    }
    if (names_a_share(url)) return folder_url(url);
    // A colon before any slash names an ssh host, unless it follows a drive letter.
    const qsizetype colon = host_colon(url);
    const auto slash = std::find_if(url.begin(), url.end(), is_slash) - url.begin();
    const bool drive = colon == 1 && url[0].isLetter();
    if (colon < 0 || slash < colon || drive) return folder_url(url);
    return scp_like(url, colon);
}

QString RemoteUrl::server_key() const {
    if (is_folder() || scheme.isEmpty()) return {};
    const int default_port = kind == Kind::Https  ? 443
                             : kind == Kind::Http ? 80
                             : kind == Kind::Git  ? 9418
                                                  : 22;
    return QStringLiteral("%1://%2:%3").arg(scheme, host.toLower()).arg(port < 0 ? default_port : port);
}

QString RemoteUrl::password_server() const {
    if ((kind != Kind::Http && kind != Kind::Https) || host.isEmpty()) return {};
    return server_key();
}

QString RemoteUrl::host_shown() const {
    if (host.isEmpty()) return {};
    return port < 0 ? host : QStringLiteral("%1:%2").arg(host).arg(port);
}

} // namespace vh
