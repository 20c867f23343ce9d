/*
 * Shows the user's manual in a text browser, from the first HTML file that exists or else from the
 * built-in page laid out by man. open() makes that choice; man's result arrives later in
 * onFinished or onError, which fill the same text widget. shown_ ties the two ways together: once
 * it is set, open() only brings the window forward. While it is unset, open() looks for the HTML
 * files again and starts man unless one is still running.
 */
#include "app/manual_window.h"

#include "app/service/command_line.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcessEnvironment>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString Title = QString::fromUtf8("Dravon5 checker – Kézikönyv");
const QString LoadingText = QString::fromUtf8("A kézikönyv betöltése…");

// The text has one placeholder, filled in a single pass, so a percent sign in man's own error
// message stays as it is.
QString Missing(const QString& why)
{
    return QString::fromUtf8("A kézikönyv nem jeleníthető meg: %1\n\n"
                             "Terminálban: man dravon5-checker")
        .arg(why);
}

} // namespace

ManualWindow::ManualWindow(QWidget* parent, QString program)
    : ManualWindow(parent, std::move(program), manualFiles())
{
}

ManualWindow::ManualWindow(QWidget* parent, QString program, QStringList manuals)
    : QWidget(parent, Qt::Window), program_(std::move(program)), manuals_(std::move(manuals))
{
    setWindowTitle(Title);
    text_ = new QTextBrowser(this);
    // A link to a web address goes to the desktop's browser; the manual's
    // own links (the reference beside it) open in this window.
    text_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text_);
    resize(720, 640);

    // Connected once here, since the same process_ serves every try of open().
    connect(&process_, &QProcess::finished, this, &ManualWindow::onFinished);
    connect(&process_, &QProcess::errorOccurred, this, &ManualWindow::onError);
}

ManualWindow::~ManualWindow()
{
    // A man still at work is not waited for.
    process_.disconnect(this);
    // With the signals cut, the end that waitForFinished notices cannot call onFinished on a
    // window being destroyed. The wait after the kill lets the child be reaped and lasts one
    // second at most.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        process_.waitForFinished(1000);
    }
}

QByteArray ManualWindow::pageSource()
{
    // The page in the user's language, as man would choose it.
    QFile page(HelpLanguageFromEnvironment() == HelpLanguage::Hungarian
                   ? QStringLiteral(":/dravon5-checker/dravon5-checker.hu.1")
                   : QStringLiteral(":/dravon5-checker/dravon5-checker.1"));
    // A page that cannot be opened gives an empty array, which man then gets as empty input.
    return page.open(QIODevice::ReadOnly) ? page.readAll() : QByteArray();
}

QStringList ManualWindow::manualFiles(const QString& programFolder)
{
    // applicationDirPath needs an application object. Without one the folder stays empty, and so
    // does the list, which sends open() to man.
    const QString folder = programFolder.isEmpty() && QCoreApplication::instance()
                               ? QCoreApplication::applicationDirPath()
                               : programFolder;
    QStringList files;
    // cleanPath folds the ".." away in the text alone: /usr/bin/../share/doc becomes
    // /usr/share/doc.
    if (!folder.isEmpty())
        files << QDir::cleanPath(folder + QStringLiteral("/../share/doc/dravon5-checker/kezikonyv/index.html"));
    // A program run from its build tree (the programs and the tests live
    // in it) shows the manual being written.
    const QString buildTree = QStringLiteral(DRAVON_BUILD_DIR);
    // The added slash keeps sibling folders out: with a build tree /src/build, /src/build/tests
    // matches and /src/build-old does not.
    if (!folder.isEmpty() && (folder == buildTree || folder.startsWith(buildTree + QLatin1Char('/'))))
        files << QStringLiteral(DRAVON_SOURCE_DIR "/docs/manual/index.html");
    return files;
}

void ManualWindow::open()
{
    if (!shown_) {
        for (const QString& file : manuals_) {
            if (!QFileInfo(file).isFile())
                continue;
            text_->setSource(QUrl::fromLocalFile(file));
            shownFile_ = file;
            shown_ = true;
            break;
        }
    }
    if (!shown_ && !loading()) {
        // man lays the page out in columns for a fixed-width face.
        text_->setLineWrapMode(QTextEdit::NoWrap);
        text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
        text_->setPlainText(LoadingText);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Plain UTF-8 text without a pager, whatever the desktop's locale.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("MANPAGER"), QStringLiteral("cat"));
        environment.insert(QStringLiteral("PAGER"), QStringLiteral("cat"));
        environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
        environment.remove(QStringLiteral("MAN_KEEP_FORMATTING"));
        process_.setProcessEnvironment(environment);
        // start() does not wait for man, and write() only queues the page. Closing the write
        // channel takes effect once the queued bytes are sent; it gives man the end of its input,
        // for which it would otherwise go on waiting.
        process_.start(program_, {QStringLiteral("-l"), QStringLiteral("-")});
        process_.write(pageSource());
        process_.closeWriteChannel();
    }
    show();
    raise();
    activateWindow();
}

QString ManualWindow::text() const
{
    return text_->toPlainText();
}

void ManualWindow::onFinished(int exitCode, QProcess::ExitStatus status)
{
    const QString page = QString::fromUtf8(process_.readAllStandardOutput());
    // Blank output counts as a failure even with exit code 0, so the reader gets a message instead
    // of an empty window. shown_ stays false then, and the next open() tries again.
    if (status == QProcess::NormalExit && exitCode == 0 && !page.trimmed().isEmpty()) {
        text_->setPlainText(page);
        shown_ = true;
        return;
    }
    const QString error = QString::fromLocal8Bit(process_.readAllStandardError()).trimmed();
    text_->setPlainText(Missing(error.isEmpty() ? QString::fromUtf8("a man program hibával állt le.") : error));
}

void ManualWindow::onError(QProcess::ProcessError error)
{
    // After a failed start no finished signal comes, so it is told here. A crash is followed by
    // finished, and onFinished reports it.
    if (error != QProcess::FailedToStart)
        return;
    text_->setPlainText(Missing(QString::fromUtf8("a man program nem indítható (a man-db csomag telepítése "
                                                  "pótolja).")));
}
