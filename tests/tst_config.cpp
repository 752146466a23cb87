/*
 * Checks how config.ini text becomes a list of repositories, settings and warnings, first on bytes
 * in memory, then through the real file on disk. The table-driven tests feed rows of raw content
 * to parse_repos and compare what comes back, down to the line numbers in the warnings. The file
 * tests put something at get_config_path(), call load_repos or load_config, and read the log
 * through a LogCapture created beforehand. They share one temporary program folder, so each of
 * them sets up or removes the file itself before loading and relies on nothing left by the
 * previous one.
 */
#include "core/log.h"
#include "core/paths.h"
#include "repos/config.h"
#include "support/git_fixture.h"
#include "support/log_capture.h"

#include <QDir>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtTest>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using namespace vh;

namespace {

// Flattens entries to name|url|path so that a whole list is compared in order with one QCOMPARE
// against the strings of a row. Nothing is escaped: a '|' inside a value would make two different
// entries look alike, so keep it out of the test data.
QStringList as_rows(const QList<RepoEntry>& entries) {
    QStringList rows;
    for (const RepoEntry& e : entries)
        rows << e.name + u'|' + e.url + u'|' + e.path;
    return rows;
}

} // namespace

// Qt Test calls the private slots in order of declaration, and a slot named like another plus
// _data fills the table that the other one runs through, once per row. The temporary folder is a
// member because it must outlive every slot: its destructor deletes it with the files inside.
class TestConfig : public QObject {
    Q_OBJECT
    QTemporaryDir dir;

  private slots:
    // Runs once before the other slots, so that the configuration path lies in the temporary
    // folder before any test deletes or writes that file.
    void initTestCase() { test::use_program_folder(dir.filePath("programme")); }

    // Each row gives exact bytes, the entries they must produce and one fragment per warning. Rows
    // are independent, since parse() starts from the content alone. The column types must stay the
    // same as those of the QFETCH lines in parse(), which looks columns up by name and type.
    void parse_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("entries");  // name|url|path
        QTest::addColumn<QStringList>("warnings"); // a piece of each expected warning, in order

        QTest::newRow("file order kept")
            << QByteArray("[repo:B]\nurl=u2\npath=p2\n[repo:A]\nurl=u1\npath=p1\n")
            << QStringList{"B|u2|p2", "A|u1|p1"} << QStringList{};
        QTest::newRow("empty name") << QByteArray("[repo:]\nurl = u\npath = p\n") << QStringList{"|u|p"}
                                    << QStringList{};
        QTest::newRow("name as written") << QByteArray("[repo: Mon depot ]\nurl = u\npath = p\n")
                                         << QStringList{" Mon depot |u|p"} << QStringList{};
        // Neither "Repo:" nor "repo :" opens a repository, although key names do ignore case. Such
        // sections are passed over without a warning, like any foreign section.
        QTest::newRow("prefix is case-sensitive")
            << QByteArray("[Repo:X]\nurl = u\npath = p\n[repo :Y]\nurl=u\npath=p\n") << QStringList{}
            << QStringList{};
        // An entry needs both url and path. When one is simply not there, the section gives no
        // entry and no warning, unlike a misspelt key, which is told.
        QTest::newRow("missing path skipped silently")
            << QByteArray("[repo:X]\nurl = u\n") << QStringList{} << QStringList{};
        // The spaces after '=' are trimmed, which leaves an empty path, and an empty value counts
        // as a missing one.
        QTest::newRow("empty value skipped silently")
            << QByteArray("[repo:X]\nurl = u\npath =   \n") << QStringList{} << QStringList{};
        QTest::newRow("keys not case-sensitive")
            << QByteArray("[repo:X]\nURL = u\nPath = p\n") << QStringList{"X|u|p"} << QStringList{};
        QTest::newRow("colon and spaces") << QByteArray("[repo:X]\n  url:   http://h:3000/x  \npath : ../X\n")
                                          << QStringList{"X|http://h:3000/x|../X"} << QStringList{};
        // '#' and ';' start a comment only as the first visible character of a line. Cutting
        // values at these marks would truncate a URL that has a fragment.
        QTest::newRow("comment marks after a value are kept")
            << QByteArray("[repo:X]\nurl = u # pas un commentaire\npath = p ; non plus\n")
            << QStringList{"X|u # pas un commentaire|p ; non plus"} << QStringList{};
        QTest::newRow("whole-line comments and blanks")
            << QByteArray("# a\n; b\n\n[repo:X]\n   # c\n\t; d\nurl = u\n\npath = p\n")
            << QStringList{"X|u|p"} << QStringList{};
        // An indented line after a value extends it: the indent is removed and the two pieces are
        // joined by a line feed, so "../a" and "b" give "../a\nb".
        QTest::newRow("continuation line") << QByteArray("[repo:X]\nurl = u\npath = ../a\n   b\n")
                                           << QStringList{"X|u|../a\nb"} << QStringList{};
        // "%%" stands for one percent sign, so "%%20" becomes "%20", and %(serveur)s is replaced
        // by the value of that key. serveur is neither url nor path, yet no warning is expected
        // here, unlike for 'branche' further down: path refers to it.
        QTest::newRow("percent signs")
            << QByteArray("[repo:X]\nurl = http://h/%%20\nserveur = http://s\npath = %(serveur)s/p\n")
            << QStringList{"X|http://h/%20|http://s/p"} << QStringList{};
        QTest::newRow("DEFAULT inherited")
            << QByteArray("[DEFAULT]\nbase = http://srv:3000\nracine = ..\n[repo:A]\nurl = %(base)s/a\npath "
                          "= %(racine)s/A\n"
                          "[repo:B]\nurl = %(BASE)s/b\npath = %(racine)s/B\nbase = http://autre\n")
            << QStringList{"A|http://srv:3000/a|../A", "B|http://autre/b|../B"} << QStringList{};
        QTest::newRow("DEFAULT gives a key to every section")
            << QByteArray("[DEFAULT]\nurl = http://commun\n[repo:A]\npath = a\n[repo:B]\npath = b\n")
            << QStringList{"A|http://commun|a", "B|http://commun|b"} << QStringList{};
        // The doubled backslashes belong to the C++ literal; the content holds single ones, and
        // the parser must not take "\d" or "\o" for escapes.
        QTest::newRow("backslashes are plain") << QByteArray("[repo:W]\nurl = u\npath = C:\\depots\\outil\n")
                                               << QStringList{"W|u|C:\\depots\\outil"} << QStringList{};
        QTest::newRow("other sections ignored, an unknown key told")
            << QByteArray("[general]\nurl = x\npath = y\n[repo:X]\nurl = u\npath = p\nbranche = dev\n")
            << QStringList{"X|u|p"}
            << QStringList{"config.ini ligne 7 : cle inconnue 'branche' dans [repo:X] (url ou path attendu)"};
        QTest::newRow("CR LF line ends")
            << QByteArray("[repo:X]\r\nurl = u\r\npath = p\r\n") << QStringList{"X|u|p"} << QStringList{};
        // If the mark were left in the text, the first line would not begin with '[' and its
        // section would be lost.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF[repo:X]\nurl = u\npath = p\n")
                                         << QStringList{"X|u|p"} << QStringList{};
        const QString unicode = QStringLiteral("[repo:D\u00e9p\u00f4t]\r\nurl = u\r\npath = p\r\n");
        // utf16() exposes the string in the byte order of the machine, so this row is
        // little-endian only on a little-endian host. The size is doubled because size() counts
        // 16-bit units, while QByteArray wants bytes.
        QTest::newRow("UTF-16 little-endian with its mark (Notepad, PowerShell 5)")
            << QByteArray("\xFF\xFE") +
                   QByteArray(reinterpret_cast<const char*>(unicode.utf16()), unicode.size() * 2)
            << QStringList{QString::fromUtf8("D\xC3\xA9p\xC3\xB4t|u|p")} << QStringList{};
        // WriteBom makes the encoder put the mark in front by itself, so none is added by hand as
        // in the row above.
        QStringEncoder big_endian(QStringEncoder::Utf16BE, QStringEncoder::Flag::WriteBom);
        QTest::newRow("UTF-16 big-endian with its mark")
            << QByteArray(big_endian(unicode)) << QStringList{QString::fromUtf8("D\xC3\xA9p\xC3\xB4t|u|p")}
            << QStringList{};
        // 0xE9 followed by 'p' is not a valid UTF-8 sequence, so the bytes are read in a
        // single-byte code page instead. The accents come out right, and the user is told about
        // the encoding.
        QTest::newRow("Windows code page")
            << QByteArray("[repo:D\xE9p\xF4t]\nurl = u\npath = p\n")
            << QStringList{QString::fromUtf8("D\xC3\xA9p\xC3\xB4t|u|p")} << QStringList{"n'est pas en UTF-8"};
        QTest::newRow("setting before the first section")
            << QByteArray("url = u\n[repo:X]\nurl = u\npath = p\n") << QStringList{"X|u|p"}
            << QStringList{"config.ini ligne 1 : reglage avant la premiere section"};
        QTest::newRow("unreadable line")
            << QByteArray("[repo:X]\nurl = u\nn'importe quoi\n= sans cle\npath = p\n[]\n")
            << QStringList{"X|u|p"}
            << QStringList{"config.ini ligne 3 : ligne illisible", "config.ini ligne 4 : ligne illisible",
                           "config.ini ligne 6 : ligne illisible"};
        // The typos users make, each told with its line; the section that has one is left out whole.
        QTest::newRow("a section line without its ']'")
            << QByteArray("[repo:A]\nurl = u\npath = a\n[repo:B\nurl = v\npath = b\n") << QStringList{"A|u|a"}
            << QStringList{"config.ini ligne 4 : section sans ']', ignoree avec ses cles : [repo:B"};
        QTest::newRow("a misspelt key")
            << QByteArray("[repo:A]\nulr = u\npath = a\n") << QStringList{}
            << QStringList{"config.ini ligne 2 : cle inconnue 'ulr' dans [repo:A] (url ou path attendu)"};
        // Two warnings, in file order: one for the repeated section, one for the key it
        // overwrites. The url of the first block survives the merge, which gives A|u|b.
        QTest::newRow("a name used twice")
            << QByteArray("[repo:A]\nurl = u\npath = a\n[repo:A]\npath = b\n") << QStringList{"A|u|b"}
            << QStringList{
                   "config.ini ligne 4 : section [repo:A] repetee, fusionnee avec la premiere",
                   "config.ini ligne 5 : cle 'path' repetee dans [repo:A], la derniere valeur compte"};
        QTest::newRow("a reference to nothing")
            << QByteArray("[repo:A]\nurl = u\npath = %(racine)s/a\n") << QStringList{}
            << QStringList{"config.ini ligne 3 : section [repo:A] ignoree, cle 'path' : "};
        // The merged section keeps the place of its first appearance, so X comes before Y although
        // its path is read last. No key is given twice, hence a single warning.
        QTest::newRow("repeated section merges")
            << QByteArray("[repo:X]\nurl = u\n[repo:Y]\nurl = v\npath = q\n[repo:X]\npath = p\n")
            << QStringList{"X|u|p", "Y|v|q"} << QStringList{"config.ini ligne 6 : section [repo:X] repetee"};
        // url and URL are the same key, and the warning names it in lower case whatever the
        // spelling in the file.
        QTest::newRow("repeated key keeps the later value")
            << QByteArray("[repo:X]\nurl = ancien\npath = p\nURL = nouveau\n") << QStringList{"X|nouveau|p"}
            << QStringList{"config.ini ligne 4 : cle 'url' repetee dans [repo:X]"};
        // A '%' must be followed by another '%' or by a reference. The one ending "50%" is
        // neither, so X is left out, while Y after it is still read.
        QTest::newRow("malformed percent skips its section")
            << QByteArray("[repo:X]\nurl = http://h/50%\npath = p\n[repo:Y]\nurl = u\npath = q\n")
            << QStringList{"Y|u|q"} << QStringList{"section [repo:X] ignoree, cle 'url'"};
        QTest::newRow("unknown reference skips its section")
            << QByteArray("[repo:X]\nurl = u\npath = %(absente)s\n") << QStringList{}
            << QStringList{"section [repo:X] ignoree, cle 'path' : la cle 'absente' n'existe pas"};
        // Expanding url would need url itself, without end; the section must be refused rather
        // than the expansion repeated.
        QTest::newRow("self reference") << QByteArray("[repo:X]\nurl = %(url)s\npath = p\n") << QStringList{}
                                        << QStringList{"section [repo:X] ignoree, cle 'url'"};
        QTest::newRow("empty file") << QByteArray() << QStringList{} << QStringList{};
    }

    // Entries must match exactly, warnings only by fragment, so a row need not repeat a whole
    // message.
    void parse() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, warnings);
        const ParsedRepos parsed = parse_repos(content);
        QCOMPARE(as_rows(parsed.entries), entries);
        // This comparison leaves the function when it fails, which keeps the index below within
        // parsed.warnings. It also catches a warning that no row expected.
        QCOMPARE(parsed.warnings.size(), warnings.size());
        for (int i = 0; i < warnings.size(); ++i)
            QVERIFY2(parsed.warnings[i].contains(warnings[i]), qPrintable(parsed.warnings[i]));
    }

    // The fuzzer's corpus replayed under the sanitizers of the test build.
    void fuzz_corpus() {
        const QDir corpus(QStringLiteral(FUZZ_CORPUS_DIR));
        const QStringList inputs = corpus.entryList(QDir::Files);
        // A missing or empty folder gives an empty list, and the loop below would then pass
        // without having tested anything.
        QVERIFY(inputs.size() > 3);
        // No exact result is known for these inputs, so only the rule that holds for any content
        // is checked: an entry has a url and a path. An empty name is allowed. The inner loop may
        // run over a member of the temporary result because binding the range to that member keeps
        // the whole object alive.
        for (const QString& input : inputs)
            for (const RepoEntry& entry : parse_repos(test::read_file(corpus.filePath(input))).entries)
                QVERIFY(!entry.url.isEmpty() && !entry.path.isEmpty());
    }

    // First start: the example file, byte for byte, and no repository until the next reading.
    void default_file() {
        QFile::remove(get_config_path());
        // The call writes the example file but reports none of its content, so the sample address
        // is not taken for a real repository on the first start. The same call below finds the
        // file and does return the sample.
        QCOMPARE(load_repos(), QList<RepoEntry>{});
#ifdef Q_OS_WIN
        const QByteArray eol = "\r\n";
#else
        const QByteArray eol = "\n";
#endif
        const QByteArray expected =
            "; Configuration des depots Git a surveiller" + eol +
            "; Les chemins (path) sont relatifs a l'emplacement de l'exe" + eol +
            "; Ajouter autant de sections [repo:NomDuRepo] que necessaire" + eol + eol +
            "; Reglages facultatifs, dans une section [varnholt] :" + eol +
            ";   verifications_simultanees = 8    (depots examines a la fois, de 1 a 32)" + eol +
            ";   surveillance_minutes = 10        (interroger les serveurs toutes les n minutes, 0 : "
            "jamais)" +
            eol +
            ";   attente_serveur_secondes = 300   (silence admis d'un serveur qui prepare un envoi, de 30 a "
            "3600)" +
            eol + eol + "[repo:Exemple]" + eol + "url = http://192.168.1.10:3000/user/repo" + eol +
            "path = ../MonRepo" + eol + eol;
        QCOMPARE(test::read_file(get_config_path()), expected);
        QCOMPARE(load_repos(),
                 (QList<RepoEntry>{{"Exemple", "http://192.168.1.10:3000/user/repo", "../MonRepo"}}));
        // Still the example, until the user changes a byte of it.
        QVERIFY(load_config().example);
        // The example text is kept whole and only followed by a new section, so a check that
        // merely looked at the beginning of the file would still answer true.
        test::write_file(get_config_path(), expected + "[repo:Mien]\nurl = u\npath = ../mien\n");
        QVERIFY(!load_config().example);
    }

    // A list beyond MAX_REPOSITORIES: the first ones, and a warning that names the count.
    void too_many_repositories() {
        QByteArray content;
        // arg() replaces both occurrences of %1, so entry 7 is named r7 with path p7. Numbering
        // starts at 0, which makes r(MAX_REPOSITORIES - 1) the last entry kept; the five extra
        // ones let the warning's total differ from its limit.
        for (int i = 0; i < MAX_REPOSITORIES + 5; ++i)
            content += QStringLiteral("[repo:r%1]\nurl = u\npath = p%1\n").arg(i).toUtf8();
        const ParsedRepos parsed = parse_repos(content);
        QCOMPARE(parsed.entries.size(), MAX_REPOSITORIES);
        QCOMPARE(parsed.entries.last().name, QStringLiteral("r%1").arg(MAX_REPOSITORIES - 1));
        QCOMPARE(parsed.warnings,
                 QStringList{QStringLiteral("config.ini : %1 depots, seuls les %2 premiers sont verifies")
                                 .arg(MAX_REPOSITORIES + 5)
                                 .arg(MAX_REPOSITORIES)});
    }

    // Every call reads the file again, and its warnings go to the log.
    void reread_and_logged() {
        test::write_file(get_config_path(), "[repo:A]\nurl = u\npath = p\n");
        QCOMPARE(load_repos().size(), 1);
        test::LogCapture capture;
        test::write_file(get_config_path(),
                         "[repo:A]\nurl = u\npath = p\nbizarre\n[repo:B]\nurl = v\npath = q\n");
        QCOMPARE(load_repos().size(), 2);
        QCOMPARE(capture.count_containing("WARNING", "config.ini ligne 4"), 1);
    }

    // Only a regular file of a sane size is read: a folder, a FIFO (which would block the start for
    // ever), a device (which never ends) or a huge file give a WARNING and no repository.
    void not_a_regular_file_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("warning");
        QTest::newRow("folder") << "folder"
                                << "n'est pas un fichier ordinaire";
#ifndef Q_OS_WIN
        QTest::newRow("FIFO") << "fifo"
                              << "n'est pas un fichier ordinaire";
        QTest::newRow("device") << "device"
                                << "n'est pas un fichier ordinaire";
        QTest::newRow("link to nowhere") << "dangling"
                                         << "n'est pas un fichier ordinaire";
#endif
        QTest::newRow("larger than 16 MiB") << "huge"
                                            << "est trop gros";
    }
    // Each kind puts something different at the configuration path, then expects an empty list and
    // exactly one warning. Both the start and the end clear that path, since later loads use the
    // same one.
    void not_a_regular_file() {
        QFETCH(QString, kind);
        QFETCH(QString, warning);
        const QString path = get_config_path();
        QFile::remove(path);
        if (kind == "folder") QDir().mkpath(path);
#ifndef Q_OS_WIN
        if (kind == "fifo") QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == "device") QVERIFY(QFile::link("/dev/zero", path));
        // The target of the dangling link. An existence test that follows links sees no file
        // there, as on a first start, and writing the example would then create this target.
        const QString nowhere = QFileInfo(path).dir().filePath("ailleurs.ini");
        if (kind == "dangling") QVERIFY(QFile::link(nowhere, path));
#endif
        // The file begins with a valid repository, so an empty result proves that it was refused
        // and not read up to the limit. resize() extends it to one byte over the maximum without
        // writing the content, and the QFile closes at the end of the block, before load_repos
        // opens the path.
        if (kind == "huge") {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[repo:A]\nurl = u\npath = p\n");
            QVERIFY(file.resize(MAX_CONFIG_BYTES + 1));
        }
        test::LogCapture capture;
        QCOMPARE(load_repos(), QList<RepoEntry>{});
        QCOMPARE(capture.count_containing("WARNING", warning), 1);
#ifndef Q_OS_WIN
        QVERIFY(!QFileInfo::exists(nowhere)); // nothing written through the link
#endif
        // QFile::remove does not delete a folder. For the links it removes the link and leaves the
        // target alone, /dev/zero included.
        if (kind == "folder")
            QDir(path).removeRecursively();
        else
            QFile::remove(path);
    }

    // The program's own section is not a repository; its keys are checked.
    void simultaneous_checks_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("warned");
        QTest::newRow("absent: the default") << QByteArray() << DEFAULT_SIMULTANEOUS_CHECKS << false;
        QTest::newRow("beside the watch's key")
            << QByteArray("[varnholt]\nsurveillance_minutes = 5\nverifications_simultanees = 2\n") << 2
            << false;
        QTest::newRow("one: one after the other")
            << QByteArray("[varnholt]\nverifications_simultanees = 1\n") << 1 << false;
        QTest::newRow("sixteen") << QByteArray("[varnholt]\nverifications_simultanees = 16\n") << 16 << false;
        // A value out of range gives the default and not the nearest bound: 0 does not become 1,
        // and 1000 below does not become the maximum.
        QTest::newRow("zero") << QByteArray("[varnholt]\nverifications_simultanees = 0\n")
                              << DEFAULT_SIMULTANEOUS_CHECKS << true;
        QTest::newRow("too many") << QByteArray("[varnholt]\nverifications_simultanees = 1000\n")
                                  << DEFAULT_SIMULTANEOUS_CHECKS << true;
        QTest::newRow("not a number") << QByteArray("[varnholt]\nverifications_simultanees = huit\n")
                                      << DEFAULT_SIMULTANEOUS_CHECKS << true;
    }
    // The settings section is put before a valid repository, and the entry count of 1 shows that a
    // refused setting neither adds an entry nor costs the user a repository.
    void simultaneous_checks() {
        QFETCH(QByteArray, section);
        QFETCH(int, value);
        QFETCH(bool, warned);
        const ParsedRepos parsed = parse_repos(section + "[repo:A]\nurl = u\npath = p\n");
        QCOMPARE(parsed.settings.simultaneous_checks, value);
        QCOMPARE(parsed.entries.size(), 1);
        QCOMPARE(!parsed.warnings.isEmpty(), warned);
    }

    // The watch's interval and a server's admitted silence: a default, bounds, and a warning that says
    // what is taken.
    void settings_data() {
        QTest::addColumn<QByteArray>("section");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("warning");
        QTest::newRow("absent: every ten minutes") << QByteArray() << 10 << QString();
        QTest::newRow("zero: off") << QByteArray("[varnholt]\nsurveillance_minutes = 0\n") << 0 << QString();
        // Both bounds are inclusive: 1440 is accepted here and 1441 is refused in the next row,
        // which falls back to 10.
        QTest::newRow("a day") << QByteArray("[varnholt]\nsurveillance_minutes = 1440\n") << 1440
                               << QString();
        QTest::newRow("more than a day") << QByteArray("[varnholt]\nsurveillance_minutes = 1441\n") << 10
                                         << "config.ini : [varnholt] surveillance_minutes = '1441' : un "
                                            "nombre de 0 a 1440 est attendu, 10 "
                                            "est pris";
        QTest::newRow("negative") << QByteArray("[varnholt]\nsurveillance_minutes = -5\n") << 10
                                  << "config.ini : [varnholt] surveillance_minutes = '-5' : un nombre de 0 a "
                                     "1440 est attendu, 10 est pris";
        QTest::newRow("words") << QByteArray("[varnholt]\nsurveillance_minutes = dix\n") << 10
                               << "config.ini : [varnholt] surveillance_minutes = 'dix' : un nombre de 0 a "
                                  "1440 est attendu, 10 est pris";
        QTest::newRow("server wait absent: five minutes") << QByteArray("[varnholt]\n") << 300 << QString();
        QTest::newRow("server wait of an hour")
            << QByteArray("[varnholt]\nattente_serveur_secondes = 3600\n") << 3600 << QString();
        QTest::newRow("server wait too short")
            << QByteArray("[varnholt]\nattente_serveur_secondes = 10\n") << 300
            << "config.ini : [varnholt] attente_serveur_secondes = '10' : un nombre de 30 a 3600 est "
               "attendu, "
               "300 est pris";
    }
    // The row's name selects the field to compare: names starting with "server wait" look at
    // server_wait_seconds, all others at watch_minutes. A new row for the server's silence must
    // keep that prefix, or its value is compared with the wrong setting.
    void settings() {
        QFETCH(QByteArray, section);
        QFETCH(int, value);
        QFETCH(QString, warning);
        const ParsedRepos parsed = parse_repos(section + "[repo:A]\nurl = u\npath = p\n");
        QCOMPARE(QString(QTest::currentDataTag()).startsWith("server wait")
                     ? parsed.settings.server_wait_seconds
                     : parsed.settings.watch_minutes,
                 value);
        // Compares the complete list, so the wording, the value taken and the absence of any other
        // warning are all fixed.
        QCOMPARE(parsed.warnings, warning.isEmpty() ? QStringList() : QStringList{warning});
    }

    // Hostile content stays bounded: what can be read is, what cannot is skipped and named.
    void hostile_content_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("warning");
        // Each key from b to j refers four times to the key before it, so the length is multiplied
        // by 4 at each of nine steps: j would hold 4^9 = 262144 copies of a. A few hundred bytes
        // of input thus ask for many megabytes, which the length limit on values must stop during
        // expansion.
        QByteArray fan_out =
            "[DEFAULT]\na = xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\n";
        const char* names = "abcdefghij";
        for (int i = 1; i < 10; ++i)
            fan_out += QByteArray(1, names[i]) + " = " + QByteArray("%(") + names[i - 1] + ")s" + "%(" +
                       names[i - 1] + ")s%(" + names[i - 1] + ")s%(" + names[i - 1] + ")s\n";
        QTest::newRow("references that fan out")
            << fan_out + "[repo:Bombe]\nurl = %(j)s\npath = p\n[repo:Sain]\nurl = u\npath = q\n"
            << QStringList{"Sain"} << "section [repo:Bombe] ignoree, cle 'url' : valeur trop longue";
        QTest::newRow("CR line ends (old Mac editors)")
            << QByteArray("[repo:A]\rurl = u\rpath = p\r[repo:B]\rurl = v\rpath = q\r")
            << QStringList{"A", "B"} << "";
        // The explicit length of 62 bytes is needed because the constructor would otherwise stop
        // at the NUL, losing the rest of the path and the second section. Adjust it whenever the
        // literal changes.
        QTest::newRow("NUL in a path")
            << QByteArray("[repo:Nul]\nurl = u\npath = ../a\0b\n[repo:Sain]\nurl = u\npath = q\n", 62)
            << QStringList{"Sain"} << "section [repo:Nul] ignoree : caractere NUL";
    }
    // An empty warning in a row means that there must be no warning at all; otherwise the expected
    // text may appear anywhere among them.
    void hostile_content() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, names);
        QFETCH(QString, warning);
        const ParsedRepos parsed = parse_repos(content);
        QStringList got;
        for (const RepoEntry& entry : parsed.entries)
            got << entry.name;
        QCOMPARE(got, names);
        if (warning.isEmpty())
            QVERIFY2(parsed.warnings.isEmpty(), qPrintable(parsed.warnings.join('\n')));
        else
            QVERIFY2(parsed.warnings.join('\n').contains(warning), qPrintable(parsed.warnings.join('\n')));
    }

    // The parent folder "absent" is never created, so the example file cannot be written there,
    // whatever rights the test runs with. The failure must end in an empty list and one logged
    // error.
    void default_file_cannot_be_written() {
        QTemporaryDir other;
        set_exe_path(other.filePath("absent/varnholt.exe")); // the program folder is gone
        test::LogCapture capture;
        QCOMPARE(load_repos(), QList<RepoEntry>{});
        // The program path is shared by the whole process, so it is put back as soon as the call
        // is done, before the log is examined.
        set_exe_path(dir.filePath("programme/varnholt.exe"));
        QCOMPARE(capture.count_containing("ERROR", "Impossible de creer"), 1);
    }
};

QTEST_GUILESS_MAIN(TestConfig)
#include "tst_config.moc"
