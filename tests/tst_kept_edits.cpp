#include <QtTest>
class TestKeptEdits : public QObject {
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestKeptEdits)
#include "tst_kept_edits.moc"
