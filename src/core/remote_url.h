#pragma once

#include <QString>

namespace vh {

// A remote's address as git reads it, read once. git's rule: a URL with a scheme ("https://", "file://")
// names its kind; otherwise a colon before any slash or backslash names an ssh host ("[user@]host:path"),
// unless it follows a drive letter ("C:\x"); anything else is a path (here, or on a share).
struct RemoteUrl {
    enum class Kind {
        Folder, // a path on this machine, absolute or relative, a drive's; file:///x
        Share,  // a folder of another machine: \\server\share, //server/share, file://host/x
        Ssh,    // ssh://, git+ssh://, ssh+git://, or git's "[user@]host:path"
        Http,
        Https,
        Git, // git://, git daemon's
        Other,
    };
    Kind kind = Kind::Other;
    QString scheme; // lower case, as git names the transport ("https", "ssh"); empty for a path
    QString folder; // Folder and Share: the path, file:// read as a local path
    QString host;   // as written (lower case in keys); a literal IPv6 address without its brackets
    int port = -1;  // as written; -1 when none
    QString user;

    static RemoteUrl read(const QString& url);

    // Served from a folder (upload-pack reading the path), here or on a share.
    bool is_folder() const { return kind == Kind::Folder || kind == Kind::Share; }
    // A folder of this machine: its checks are bounded by the cores, not by a server.
    bool on_this_machine() const { return kind == Kind::Folder; }
    bool is_ssh() const { return kind == Kind::Ssh; }
    // The server git talks to: scheme, host (lower case) and port, with the scheme's default port
    // ("https://host:443"); empty for a folder. The key of the down-server memory.
    QString server_key() const;
    // The server a password is kept for: "https://host:443" for http(s), empty for any other kind.
    QString password_server() const;
    // The server as the user names it: "host", or "host:port" when the address gives a port.
    QString host_shown() const;
};

} // namespace vh
