#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>

class QTextBrowser;

// "Kézikönyv": the user's manual in Hungarian, in a window of its own that
// blocks nothing.
//
// The manual is the HTML installed with the program (or, run from its build
// tree, the one in the source tree), shown by the program itself: a
// desktop may have no browser, and its links (the pictures, the reference)
// are files beside it. Where it is missing (a copied executable, or a
// system that leaves /usr/share/doc out) the window falls back to the
// manual page built into the program, laid out by man (`man -l -`, the page
// on its standard input) in the background; the window says so meanwhile,
// and says what is missing when man cannot be run either.
class ManualWindow final : public QWidget {
    Q_OBJECT
public:
    // program: the man to run; manuals: where the HTML manual is looked
    // for, in order. A test gives others.
    explicit ManualWindow(QWidget* parent = nullptr, QString program = QStringLiteral("man"));
    ManualWindow(QWidget* parent, QString program, QStringList manuals);
    ~ManualWindow() override;

    // Shows the manual; lays the page out again when it is not shown yet
    // or could not be.
    void open();
    QString text() const;
    // The file shown, empty while it is the manual page.
    QString shownFile() const { return shownFile_; }
    bool loading() const { return process_.state() != QProcess::NotRunning; }

    // The manual page source built into the program (roff).
    static QByteArray pageSource();
    // Where the HTML manual is looked for: beside an installed program
    // (programFolder/../share/doc/dravon5-checker/kezikonyv/index.html),
    // then in the source tree when the program runs from its build tree.
    static QStringList manualFiles(const QString& programFolder = {});

private:
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);

    QString program_;
    QStringList manuals_;
    QTextBrowser* text_ = nullptr;
    QProcess process_;
    QString shownFile_;
    bool shown_ = false;
};
