// The manual pages, English and Hungarian, describe every option that
// either program's --help lists: a new option documented in one place only
// once left the Hungarian page without --export.
#include "tests/cli/checker_process.h"

#include <QRegularExpression>
#include <QSet>

TEST(ManualPages, DescribeEveryOptionOfBothPrograms)
{
    QSet<QString> options;
    for (const QString& program : {BuiltChecker, QStringLiteral(DRAVON_SERVICE_BINARY)}) {
        SCOPED_TRACE(program.toStdString());
        const Finished help = RunToEnd(program, {"--help"});
        ASSERT_TRUE(help.ended);
        ASSERT_EQ(help.status, 0);
        const QRegularExpression option(QStringLiteral("(?:^|[\\s,])--([a-z][a-z-]*)"));
        for (const QRegularExpressionMatch& match : option.globalMatch(QString::fromUtf8(help.out)))
            options.insert(match.captured(1));
    }
    ASSERT_TRUE(options.contains(QStringLiteral("discover"))) << "the options were not read from --help";
    for (const char* page : {"dravon5-checker.1", "dravon5-checker.hu.1"}) {
        SCOPED_TRACE(page);
        const QString source =
            QString::fromUtf8(ReadFile(QStringLiteral(DRAVON_BUILD_DIR "/packaging/generated/") + page));
        ASSERT_FALSE(source.isEmpty());
        for (const QString& name : options) {
            QString roff = name;
            roff.replace(QLatin1Char('-'), QStringLiteral("\\-"));
            // On the first line of an option paragraph, not as the start of a longer name.
            const QRegularExpression described(QStringLiteral("\\n\\.TP\\n\\.B[IR]? [^\\n]*\\\\-\\\\-")
                                               + QRegularExpression::escape(roff) + QStringLiteral("(?![\\w\\\\])"));
            EXPECT_TRUE(described.match(source).hasMatch()) << "--" << name.toStdString();
        }
    }
}
