// The CSV of a range under Hungarian and C conventions.
#include "storage/csv_export.h"
#include "storage/measurement_db.h"
#include "tests/storage/store_fixture.h"

namespace {

constexpr qint64 ExportedFrom = 1'797'328'800;   // 2026-12-15 10:00:00 UTC

class CsvExportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Two polls are stored: the first with both devices, the second ten seconds later with the
        // first device alone, its first reading missing.
        MeasurementDb db(file().toUtf8(), 900);
        StoredTurn first = AnsweredTurn(ExportedFrom, 0, "10.0.0.1", 21.5, -3.25, QStringLiteral("Szerver"));
        // The quotes and the semicolon force the field to be quoted. The leading "=" ends up
        // behind the sensor's number in the header, so it gets no apostrophe, unlike "@Raktár",
        // which starts its cell.
        first.readings[1].name = QStringLiteral("=HIPERHIVATKOZÁS(\"x\"); kint");
        StoredTurn other = AnsweredTurn(ExportedFrom + 1, 1, "10.0.0.2", 5, 6, QStringLiteral("@Raktár"));
        ASSERT_FALSE(db.write(PollOf(ExportedFrom + 2, {first, other})));
        StoredTurn second = first;
        second.at = ExportedFrom + 10;
        second.readings[0].value = std::nullopt;
        second.readings[1].value = 100;
        ASSERT_FALSE(db.write(PollOf(ExportedFrom + 12, {second})));
        ASSERT_FALSE(reader.open());
    }
    QString file() const { return dir.filePath("meresek.sqlite"); }

    const QTimeZone budapest{"Europe/Budapest"};
    QTemporaryDir dir;
    // Built from file(), so it must stay declared after dir.
    MeasurementReader reader{file().toUtf8()};
};

TEST_F(CsvExportTest, HungarianUsesSemicolonsAndTheDecimalComma)
{
    // 10:00 UTC is 11:00 in Budapest in December. The missing reading leaves an empty field
    // between two semicolons, not a zero.
    EXPECT_EQ(ExportCsv(reader, 1, ExportedFrom, ExportedFrom + 60, QLocale(QLocale::Hungarian, QLocale::Hungary), budapest),
              QStringLiteral("\uFEFFIdő;1 Bent;\"2 =HIPERHIVATKOZÁS(\"\"x\"\"); kint\";Helyi idő\r\n"
                             "2026-12-15T11:00:00+01:00;21,5;-3,25;2026-12-15 11:00:00\r\n"
                             "2026-12-15T11:00:10+01:00;;100;2026-12-15 11:00:10\r\n")
                  .toUtf8());
}

TEST_F(CsvExportTest, TheCLocaleUsesCommasAndTheDecimalPoint)
{
    // The range ends five seconds in, so the turn at ten seconds is left out.
    EXPECT_EQ(ExportCsv(reader, 1, ExportedFrom, ExportedFrom + 5, QLocale::c(), budapest),
              QStringLiteral("\uFEFFIdő,1 Bent,\"2 =HIPERHIVATKOZÁS(\"\"x\"\"); kint\",Helyi idő\r\n"
                             "2026-12-15T11:00:00+01:00,21.5,-3.25,2026-12-15 11:00:00\r\n")
                  .toUtf8());
}

TEST_F(CsvExportTest, AllDevicesHaveARowPerPollAndTheirNamesInTheHeader)
{
    // Rows carry the poll's time here, 2 and 12 seconds in, not the turns' own. The second device
    // has no turn in the second poll, so both its cells stay empty.
    EXPECT_EQ(ExportCsv(reader, std::nullopt, ExportedFrom, ExportedFrom + 60, QLocale::c(), budapest),
              QStringLiteral("\uFEFFIdő,Szerver: 1 Bent,\"Szerver: 2 =HIPERHIVATKOZÁS(\"\"x\"\"); kint\","
                             "'@Raktár: 1 Bent,'@Raktár: 2 Kint,Helyi idő\r\n"
                             "2026-12-15T11:00:02+01:00,21.5,-3.25,5,6,2026-12-15 11:00:02\r\n"
                             "2026-12-15T11:00:12+01:00,,100,,,2026-12-15 11:00:12\r\n")
                  .toUtf8());
}

TEST(CsvExport, DefaultFileNameHoldsTheDeviceAndTheDays)
{
    // The space and the slash each become an underscore, and the end a day later gives the second
    // date.
    EXPECT_EQ(ExportFileName(QStringLiteral("1. Szerver/terem"), ExportedFrom, ExportedFrom + 86400),
              QStringLiteral("1._Szerver_terem_2026-12-15_2026-12-16.csv"));
    EXPECT_EQ(ExportFileName(QString(), ExportedFrom, ExportedFrom), QStringLiteral("osszes_2026-12-15_2026-12-15.csv"));
}

} // namespace
