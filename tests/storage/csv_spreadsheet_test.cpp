// The exported CSV as a Hungarian LibreOffice reads it: the readings are
// numbers and the local-time column a date and time, not text.
#include "storage/csv_export.h"
#include "storage/measurement_db.h"
#include "tests/storage/store_fixture.h"
#include "tests/support/print_to.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QXmlStreamReader>

namespace {

constexpr qint64 SheetFrom = 1'797'328'800;   // 2026-12-15 10:00:00 UTC

struct SheetCell {
    QString type;    // office:value-type: "float", "date", "string", or empty
    QString value;   // office:value or office:date-value, else the text
};

// The first table's rows of a flat OpenDocument spreadsheet, repeated
// cells spelt out.
std::vector<std::vector<SheetCell>> ReadFods(const QByteArray& xml)
{
    // Walks the XML once, opening a row at each row element and adding cells to the last one.
    std::vector<std::vector<SheetCell>> rows;
    QXmlStreamReader reader(xml);
    bool inTable = false;
    while (!reader.atEnd()) {
        reader.readNext();
        // Ends the walk at the first table's end, so later sheets add no rows.
        if (reader.isEndElement() && reader.qualifiedName() == QLatin1String("table:table"))
            break;
        if (!reader.isStartElement())
            continue;
        const auto name = reader.qualifiedName();
        if (name == QLatin1String("table:table")) {
            inTable = true;
        } else if (inTable && name == QLatin1String("table:table-row")) {
            rows.emplace_back();
        } else if (inTable && name == QLatin1String("table:table-cell") && !rows.empty()) {
            const QXmlStreamAttributes attributes = reader.attributes();
            // A missing attribute converts to 0, which max() turns into one cell; "3" gives three
            // copies. The loop below adds at most 64, so a filler run of 1000 cells does not swell
            // the row.
            const int repeated =
                std::max(1, attributes.value(QLatin1String("table:number-columns-repeated")).toInt());
            SheetCell cell;
            // The attributes must be taken before readElementText(), which moves the reader on to
            // the cell's end.
            cell.type = attributes.value(QLatin1String("office:value-type")).toString();
            // Numbers and dates come from the attributes, which are the same in every locale:
            // "21.5" even where the sheet displays "21,5". Cells of another type, or of none, give
            // their text, which is empty for an empty cell.
            if (cell.type == QLatin1String("float"))
                cell.value = attributes.value(QLatin1String("office:value")).toString();
            else if (cell.type == QLatin1String("date"))
                cell.value = attributes.value(QLatin1String("office:date-value")).toString();
            else
                cell.value = reader.readElementText(QXmlStreamReader::IncludeChildElements).trimmed();
            // A run of empty cells to the end of the row is no column.
            for (int i = 0; i < std::min(repeated, 64); ++i)
                rows.back().push_back(cell);
        }
    }
    return rows;
}

// LibreOffice's version as "7.4", which its profile records to skip the
// graphics self-test of a first start (20 s and more on a shared machine).
QString OfficeVersion(const QString& soffice)
{
    QProcess version;
    version.start(soffice, {QStringLiteral("--version")});
    // Also false when the program could not be started. The caller takes the empty string as a
    // failure.
    if (!version.waitForFinished(60000))
        return {};
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("LibreOffice (\\d+\\.\\d+)")).match(QString::fromUtf8(version.readAll()));
    return match.hasMatch() ? match.captured(1) : QString();
}

TEST(CsvSpreadsheet, HungarianLibreOfficeReadsTheLocalTimeAsADateAndTheValuesAsNumbers)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // A machine without LibreOffice skips the test instead of failing it.
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed: scripts/install-deps.sh installs it";

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString database = dir.filePath("meresek.sqlite");
    {
        MeasurementDb db(database.toUtf8(), 900);
        StoredTurn first = AnsweredTurn(SheetFrom, 0, "10.0.0.1", 21.5, -3.25);
        ASSERT_FALSE(db.write(PollOf(SheetFrom + 2, {first})));
        StoredTurn second = first;
        second.at = SheetFrom + 10;
        // The second row covers a cell with no reading and a whole number without a decimal comma.
        second.readings[0].value = std::nullopt;
        second.readings[1].value = 100;
        ASSERT_FALSE(db.write(PollOf(SheetFrom + 12, {second})));
    }
    MeasurementReader reader(database.toUtf8());
    ASSERT_FALSE(reader.open());
    const QByteArray csv = ExportCsv(reader, 1, SheetFrom, SheetFrom + 60, QLocale(QLocale::Hungarian, QLocale::Hungary),
                                     QTimeZone("Europe/Budapest"));
    const QString csvFile = dir.filePath("export.csv");
    {
        // The block closes the file, which flushes it, before LibreOffice is started on it.
        QFile file(csvFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(csv), csv.size());
    }

    // A profile of its own, told the version it was last run with.
    const QString version = OfficeVersion(soffice);
    ASSERT_FALSE(version.isEmpty());
    // QFile creates no directories, so the profile's folder must exist before the settings are
    // opened for writing.
    ASSERT_TRUE(QDir(dir.path()).mkpath("profile/user"));
    {
        QFile settings(dir.filePath("profile/user/registrymodifications.xcu"));
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
        settings.write(QStringLiteral(
                           "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                           "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
                           "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                           "<item oor:path=\"/org.openoffice.Setup/Product\"><prop oor:name=\"ooSetupLastVersion\" "
                           "oor:op=\"fuse\"><value>%1</value></prop></item>\n</oor:items>\n")
                           .arg(version)
                           .toUtf8());
    }

    // The text import as a Hungarian user's LibreOffice does it: ";"
    // between fields, '"' around them, UTF-8, from line 1, Hungarian
    // (language 1038) conventions for numbers and dates.
    QProcess convert;
    // The child gets a home in the temporary directory and the svp backend, which draws without a
    // display, and loses the caller's display and session bus. The conversion thus depends neither
    // on a desktop session nor on the user's own LibreOffice settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.path());
    environment.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), QStringLiteral("svp"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    convert.setProcessEnvironment(environment);
    // Error output is merged in, so the message printed when no sheet appears holds everything
    // LibreOffice said.
    convert.setProcessChannelMode(QProcess::MergedChannels);
    // UserInstallation must name the profile directory filled above, or the recorded version is
    // not found. In the filter options 59 and 34 are the character codes of the separator and the
    // quote, and the empty fifth field sets no column formats, so LibreOffice has to recognise
    // numbers and dates by itself, which is what the test checks.
    convert.start(soffice, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath("profile"),
                            QStringLiteral("--headless"), QStringLiteral("--norestore"),
                            QStringLiteral("--infilter=CSV:59,34,76,1,,1038"), QStringLiteral("--convert-to"),
                            QStringLiteral("fods"), QStringLiteral("--outdir"), dir.path(), csvFile});
    // This tells only that the process ended, not that it converted anything; opening the sheet
    // below settles that. The sheet takes the CSV's base name, so export.csv becomes export.fods
    // in the output directory.
    ASSERT_TRUE(convert.waitForFinished(120000)) << "LibreOffice did not end";
    const QString output = QString::fromUtf8(convert.readAll());
    QFile sheet(dir.filePath("export.fods"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly)) << output.toStdString();

    const std::vector<std::vector<SheetCell>> rows = ReadFods(sheet.readAll());
    // The header and two turns make three rows; the time, two sensors and the local time make four
    // columns. The size is asserted first because the lines below index straight into the rows.
    ASSERT_GE(rows.size(), 3u);
    ASSERT_GE(rows[0].size(), 4u);
    EXPECT_EQ(rows[0][0].value, QStringLiteral("Idő"));
    EXPECT_EQ(rows[0][3].value, QStringLiteral("Helyi idő"));
    struct Expected {
        std::size_t row;
        std::size_t column;
        const char* type;
        const char* value;
    };
    // Row 0 is the header, so row 1 is the first turn. Its local time is 11:00, one hour ahead of
    // 10:00 UTC in winter. The missing reading must come back with neither type nor value, since a
    // "string" or a 0 there would spoil sums and charts.
    const Expected expected[] = {
        {1, 1, "float", "21.5"},
        {1, 2, "float", "-3.25"},
        {1, 3, "date", "2026-12-15T11:00:00"},
        {2, 1, "", ""},
        {2, 2, "float", "100"},
        {2, 3, "date", "2026-12-15T11:00:10"},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(testing::Message() << "row " << e.row << ", column " << e.column);
        // The header's width was checked above, but each row has its own number of cells, so the
        // column is checked again before it is used.
        ASSERT_LT(e.column, rows[e.row].size());
        EXPECT_EQ(rows[e.row][e.column].type, QLatin1String(e.type));
        EXPECT_EQ(rows[e.row][e.column].value, QLatin1String(e.value));
    }
}

} // namespace
