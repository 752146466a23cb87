// A remote's address read once, by git's own rule, for every question the program asks of it: is it
// a folder (here or on a share), its server's key, the server a password is kept for, the host shown.
#include "core/remote_url.h"

#include <QtTest>

using namespace vh;

namespace {

// One address and the answers expected for it. The defaults describe an address with no host,
// port, user or key, so a row names just the fields that differ. Designated initializers must
// follow the order of declaration, so a new field's place here binds the rows.
struct UrlCase {
    QString url;
    RemoteUrl::Kind kind;
    // Written in lower case in the rows, because read() lowers the parsed host but not this value.
    QString host = {};
    int port = -1;
    QString user = {};
    QString server_key = {};      // empty: a folder
    QString password_server = {}; // empty: no password server
    // Carries a port when the address spells one out, never an implied default.
    QString host_shown = {};
};

using Kind = RemoteUrl::Kind;

} // namespace

// Lets Qt's meta-type system carry a UrlCase through the test table. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(UrlCase)

class TestRemoteUrl : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs this with read() by the _data suffix and runs read() once for each row. The
    // column name "c" must match the variable fetched there.
    void read_data() {
        QTest::addColumn<UrlCase>("c");
        const auto row = [](const char* name, const UrlCase& c) { QTest::newRow(name) << c; };
        row("absolute folder", {.url = "/srv/git/depot.git", .kind = Kind::Folder});
        row("relative folder", {.url = "../depot", .kind = Kind::Folder});
        row("a colon after a slash: a folder", {.url = "./a:b", .kind = Kind::Folder});
        row("drive letter", {.url = "C:\\depots\\depot.git", .kind = Kind::Folder});
        row("drive letter, forward slashes", {.url = "D:/depot", .kind = Kind::Folder});
        // A single letter before the colon is a drive even with no slash after it, whatever the
        // platform running the test; the digit in "1:depot" below gives an ssh host instead.
        row("drive letter alone before the colon", {.url = "C:depot", .kind = Kind::Folder});
        row("file URL", {.url = "file:///srv/git/depot.git", .kind = Kind::Folder});
        row("file URL, upper case", {.url = "FILE:///C:/depot", .kind = Kind::Folder});
        row("file URL on a host: a share", {.url = "file://serveur/depot", .kind = Kind::Share});
        row("file URL on a share", {.url = "file:////serveur/partage/depot", .kind = Kind::Share});
        row("share", {.url = "\\\\serveur\\partage\\depot", .kind = Kind::Share});
        row("share, forward slashes", {.url = "//serveur/partage/depot", .kind = Kind::Share});
        row("http with a port", {.url = "http://127.0.0.1:3000/equipe/depot",
                                 .kind = Kind::Http,
                                 .host = "127.0.0.1",
                                 .port = 3000,
                                 .server_key = "http://127.0.0.1:3000",
                                 .password_server = "http://127.0.0.1:3000",
                                 .host_shown = "127.0.0.1:3000"});
        // The user is kept apart from both keys, so bob and another user share one server key. The
        // implied 443 appears in the keys, while port stays -1 and the shown host has no port.
        row("https, a user, the default port, a host in capitals",
            {.url = "https://bob@Forge.example/depot.git",
             .kind = Kind::Https,
             .host = "forge.example",
             .user = "bob",
             .server_key = "https://forge.example:443",
             .password_server = "https://forge.example:443",
             .host_shown = "forge.example"});
        // The brackets only delimit the address: they are dropped from the host, the keys and the
        // shown text, giving "::1:8080".
        row("IPv6 with a port", {.url = "http://[::1]:8080/depot",
                                 .kind = Kind::Http,
                                 .host = "::1",
                                 .port = 8080,
                                 .server_key = "http://::1:8080",
                                 .password_server = "http://::1:8080",
                                 .host_shown = "::1:8080"});
        row("git daemon", {.url = "git://nas/depot.git",
                           .kind = Kind::Git,
                           .host = "nas",
                           .server_key = "git://nas:9418",
                           .host_shown = "nas"});
        row("ssh URL", {.url = "ssh://git@127.0.0.1:2222/depot.git",
                        .kind = Kind::Ssh,
                        .host = "127.0.0.1",
                        .port = 2222,
                        .user = "git",
                        .server_key = "ssh://127.0.0.1:2222",
                        .host_shown = "127.0.0.1:2222"});
        row("git+ssh URL", {.url = "git+ssh://nas/depot.git",
                            .kind = Kind::Ssh,
                            .host = "nas",
                            .server_key = "git+ssh://nas:22",
                            .host_shown = "nas"});
        row("ssh, short form", {.url = "git@127.0.0.1:equipe/depot.git",
                                .kind = Kind::Ssh,
                                .host = "127.0.0.1",
                                .user = "git",
                                .server_key = "ssh://127.0.0.1:22",
                                .host_shown = "127.0.0.1"});
        row("ssh, host only", {.url = "Serveur:depot",
                               .kind = Kind::Ssh,
                               .host = "serveur",
                               .server_key = "ssh://serveur:22",
                               .host_shown = "Serveur"});
        // git reads host "1": one character before the colon that is no drive letter.
        row("one digit before the colon: a host", {.url = "1:depot",
                                                   .kind = Kind::Ssh,
                                                   .host = "1",
                                                   .server_key = "ssh://1:22",
                                                   .host_shown = "1"});
        // The colons inside the brackets belong to the address; the one after "]" separates host
        // from path.
        row("ssh, short form with a bracketed address", {.url = "git@[::1]:depot.git",
                                                         .kind = Kind::Ssh,
                                                         .host = "::1",
                                                         .user = "git",
                                                         .server_key = "ssh://::1:22",
                                                         .host_shown = "::1"});
        row("nothing", {.url = "", .kind = Kind::Other});
    }
    void read() {
        QFETCH(UrlCase, c);
        const RemoteUrl remote = RemoteUrl::read(c.url);
        QCOMPARE(int(remote.kind), int(c.kind));
        // These three answers follow from the kind, so the rows need no columns for them. A share
        // counts as a folder but not as one on this machine.
        QCOMPARE(remote.on_this_machine(), c.kind == Kind::Folder);
        QCOMPARE(remote.is_folder(), c.kind == Kind::Folder || c.kind == Kind::Share);
        QCOMPARE(remote.is_ssh(), c.kind == Kind::Ssh);
        QCOMPARE(remote.host.toLower(), c.host);
        QCOMPARE(remote.port, c.port);
        QCOMPARE(remote.user, c.user);
        QCOMPARE(remote.server_key(), c.server_key);
        QCOMPARE(remote.password_server(), c.password_server);
        // Both sides are lowered, so the capitals in a row's shown host are not checked.
        QCOMPARE(remote.host_shown().toLower(), c.host_shown.toLower());
    }
};

// Parsing addresses needs no window, so the test runs without a GUI application or a display.
QTEST_GUILESS_MAIN(TestRemoteUrl)
#include "tst_remote_url.moc"
