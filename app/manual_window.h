#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

// "Kézikönyv": the program's manual page as text, in a window of its own
// that blocks nothing.
//
// The page is the one built into the program, so it matches the program
// and shows from a build folder too. man lays it out (`man -l -`, the page
// on its standard input): a desktop's browser or help viewer may not know
// man: addresses, and a terminal would leave a window that is not the
// program's. man runs in the background; the window says so meanwhile, and
// says what is missing when it cannot be run.
class ManualWindow final : public QWidget {
    Q_OBJECT
public:
    // program: the man to run; a test gives another.
    explicit ManualWindow(QWidget* parent = nullptr, QString program = QStringLiteral("man"));
    ~ManualWindow() override;

    // Lays the page out again when it is not shown yet or could not be.
    void Open();
    QString Text() const;
    bool Loading() const { return process_.state() != QProcess::NotRunning; }

    // The manual page source built into the program (roff).
    static QByteArray PageSource();

private:
    void OnFinished(int exitCode, QProcess::ExitStatus status);
    void OnError(QProcess::ProcessError error);

    QString program_;
    QPlainTextEdit* text_ = nullptr;
    QProcess process_;
    bool shown_ = false;
};
