/*
 * Checks how the status grid looks by painting it into images and reading the pixels back. The
 * lower tests call the drawing helpers directly: ColoursOf, DrawCell, TextOffset and ShownText.
 * The PaintedGrid tests set fonts and rows on a StatusGrid, render it offscreen and examine single
 * cells. The IncrementalRepaint tests show a real widget instead, because there the subject is
 * what gets painted after setRow, and they must run the event loop before looking.
 */
#include "display/cell_painter.h"
#include "display/status_grid.h"

#include <QApplication>
#include <QBackingStore>
#include <QFont>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const QColor Teal(0, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);
const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);
const QColor DarkRed(0xB0, 0x00, 0x20);
const QColor DarkBlue(0x00, 0x40, 0xA0);

// A size in pixels does not change with the screen's resolution. The family may be replaced by
// another where it is not installed, so the tests that depend on a text's exact width measure it.
QFont PixelFont(int pixels)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixels);
    return font;
}

// A row of one text in every cell, all in one style.
GridRow Row(const Text& text, const CellStyle& style)
{
    GridRow row;
    row.texts.fill(text);
    row.styles.fill(style);
    return row;
}

// The colour filling a cell away from its text: its bottom-right corner.
QColor Background(const QImage& image, const QRect& cell)
{
    // QRect's right() and bottom() are the last pixels inside the rectangle, so this is one pixel
    // in from the corner. It gives the background only while the text does not reach that far.
    return image.pixelColor(cell.right() - 1, cell.bottom() - 1);
}

// Whether the cell shows any pixel of the given colour.
bool Shows(const QImage& image, const QRect& cell, const QColor& colour)
{
    // Keeps the reads inside the image. A cell lying wholly outside leaves an empty rectangle and
    // the answer false, so expecting false proves something only for a cell that is in the
    // picture. The match is exact: a blended pixel at a glyph's edge does not count.
    const QRect r = cell.intersected(image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (image.pixelColor(x, y) == colour)
                return true;
    return false;
}

// A grid rendered offscreen the way the window paints it: three devices.
class PaintedGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        windowFont = PixelFont(11);
        grid = std::make_unique<StatusGrid>();
        // The grid draws in a 16 pixel font but measures its texts with the 11 pixel window font,
        // so an offset computed from the wrong one of the two comes out different.
        grid->setFont(PixelFont(16));
        grid->setMeasureFont(windowFont);
        grid->setRowCount(StatusGrid::rowsFor(3));
        grid->resize(1500, 361);
    }

    QImage render()
    {
        QImage image(grid->size(), QImage::Format_RGB32);
        // No cell style uses magenta, so a place the grid fails to paint cannot pass for a
        // background.
        image.fill(Qt::magenta);
        grid->render(&image);
        return image;
    }

    // The leftmost and topmost pixel of the cell that is not its background.
    static QPoint inkStart(const QImage& image, int column, int row)
    {
        // cellRect is static and knows nothing of changed column widths; it fits here because
        // these grids keep the default ones.
        const QRect r = StatusGrid::cellRect(column, row);
        const QColor bg = Background(image, r);
        // Starting one past the far edges makes a cell without ink return its full width and
        // height, which fails the upper limits the tests set. Left and top are taken separately
        // and may come from different pixels.
        int left = r.right() + 1, top = r.bottom() + 1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y) != bg) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
        return {left - r.left(), top - r.top()};
    }

    QFont windowFont;
    std::unique_ptr<StatusGrid> grid;
};

} // namespace

// Every style as the painter fills and writes it: one cell drawn alone,
// its background filling the whole rectangle and its text in the text
// colour.
TEST(CellColours, EachStyleFillsTheCellAndWritesItsText)
{
    struct Case {
        const char* name;
        CellStyle style;
        QColor background, text;
    };
    const Case cases[] = {
        {"heading", CellStyles::Heading, Teal, White},
        {"answered device", CellStyles::Normal, White, Black},
        {"failed device", CellStyles::Failed, Silver, Red},
        {"value above its alarm bound", CellStyles::AlarmHigh, DarkRed, White},
        {"value below its alarm bound", CellStyles::AlarmLow, DarkBlue, White},
    };
    const QFont gridFont = PixelFont(16);
    const QFontMetrics windowMetrics(PixelFont(11));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CellColours colours = ColoursOf(c.style);
        EXPECT_EQ(colours.background, c.background);
        EXPECT_EQ(colours.text, c.text);

        QImage image(120, 40, QImage::Format_RGB32);
        image.fill(Qt::magenta);
        const QRect cell(10, 5, 100, 25);
        {
            // The inner block ends the painter before the image is read.
            QPainter painter(&image);
            painter.setFont(gridFont);
            DrawCell(painter, 3, cell, "HHHH", colours, windowMetrics);
        }
        EXPECT_EQ(image.pixelColor(cell.topLeft()), c.background);
        // The cell covers x 10 to 109 and y 5 to 29, both ends included, so both corners must be
        // filled, and x 9, x 110 and y 30 are the first pixels outside.
        EXPECT_EQ(image.pixelColor(cell.bottomRight()), c.background);
        EXPECT_TRUE(Shows(image, cell, c.text));
        // Nothing outside the rectangle is touched.
        EXPECT_EQ(image.pixelColor(cell.left() - 1, cell.top()), QColor(Qt::magenta));
        EXPECT_EQ(image.pixelColor(cell.right() + 1, cell.bottom()), QColor(Qt::magenta));
        EXPECT_EQ(image.pixelColor(cell.left(), cell.bottom() + 1), QColor(Qt::magenta));
    }
}

TEST(CellText, OffsetIsAQuarterOfTheFreeSpaceNeverNegative)
{
    struct Case {
        const char* name;
        int column, cellWidth, measured, offset;
    };
    // (100 - 40) / 4 is 15, and 97 / 4 is 24.25, cut to 24. Free space of -7 would give a negative
    // offset and is held at 0. Column 0 ignores its free space of 90, while an empty text
    // elsewhere gets 100 / 4 = 25.
    const Case cases[] = {
        {"100 wide cell, 40 wide text", 3, 100, 40, 15},
        {"free space 97 truncates", 1, 100, 3, 24},
        {"free space -7 becomes 0", 5, 100, 107, 0},
        {"text as wide as the cell", 13, 100, 100, 0},
        {"column 0 always at the edge", 0, 100, 10, 0},
        {"empty text", 2, 100, 0, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextOffset(c.column, c.cellWidth, c.measured), c.offset);
    }
}

TEST_F(PaintedGrid, EveryRowKeepsItsOwnColoursOnAFullRepaint)
{
    grid->setRow(0, Row("Fej", CellStyles::Heading));
    grid->setRow(1, Row("jo", CellStyles::Normal));
    grid->setRow(2, Row("rossz", CellStyles::Failed));
    GridRow alarms = Row("jo", CellStyles::Normal);
    // Only two cells of the row are marked, so column 0 staying white below shows that a style
    // applies to its cell and not to the whole row.
    alarms.styles[6] = CellStyles::AlarmHigh;
    alarms.styles[13] = CellStyles::AlarmLow;
    grid->setRow(3, alarms);

    const QImage image = render();
    // The first column, one in the middle and the last of the fourteen.
    for (int column : {0, 6, 13}) {
        SCOPED_TRACE(column);
        const auto cell = [&](int row) { return StatusGrid::cellRect(column, row); };
        EXPECT_EQ(Background(image, cell(0)), Teal);
        EXPECT_TRUE(Shows(image, cell(0), White));
        EXPECT_EQ(Background(image, cell(1)), White);
        EXPECT_TRUE(Shows(image, cell(1), Black));
        EXPECT_EQ(Background(image, cell(2)), Silver);
        EXPECT_TRUE(Shows(image, cell(2), Red));
        // A row nothing was written to shows white and nothing else.
        EXPECT_EQ(Background(image, cell(4)), White);
        EXPECT_FALSE(Shows(image, cell(4), Black));
        EXPECT_FALSE(Shows(image, cell(4), Red));
    }
    const auto alarm = [&](int column) { return StatusGrid::cellRect(column, 3); };
    EXPECT_EQ(Background(image, alarm(0)), White);
    EXPECT_EQ(Background(image, alarm(6)), DarkRed);
    EXPECT_TRUE(Shows(image, alarm(6), White));
    EXPECT_EQ(Background(image, alarm(13)), DarkBlue);
    EXPECT_TRUE(Shows(image, alarm(13), White));
}

TEST_F(PaintedGrid, TextStartsFiveBelowTheTopAtTheEdgeOrAQuarterOfTheFreeSpace)
{
    const Text text = "Szerver";
    grid->setRow(1, Row(text, CellStyles::Normal));
    const QImage image = render();
    // Measured in the window font although the text is drawn in the larger grid font, as the grid
    // itself does after setMeasureFont.
    const int measured = QFontMetrics(windowFont).horizontalAdvance(QString::fromUtf8(text));
    const int expectedOffset = (100 - measured) / 4;
    // With a smaller offset the comparison below could hardly tell a shifted text from one at the
    // edge.
    ASSERT_GT(expectedOffset, 5);

    const QPoint first = inkStart(image, 0, 1);
    const QPoint other = inkStart(image, 5, 1);
    // Glyphs carry a pixel or two of side bearing and internal leading.
    EXPECT_LE(first.x(), 2);
    // Both cells hold the same text, so the first glyph's side bearing cancels out in the
    // difference and only the offset remains.
    EXPECT_NEAR(other.x() - first.x(), expectedOffset, 1);
    EXPECT_GE(first.y(), 5);
    EXPECT_LE(first.y(), 10);
    EXPECT_EQ(first.y(), other.y());
}

TEST_F(PaintedGrid, TextWiderThanItsCellStartsAtTheEdgeAndIsCutThere)
{
    GridRow row;
    // Column 0 never has an offset, so column 7 starting at the same x shows that its negative
    // free space was held at 0.
    row.texts[0] = row.texts[7] = "WWWWWWWWWWWWWWWWWWWWWWWWWWWW";
    grid->setRow(1, row);
    const QImage image = render();
    EXPECT_LE(inkStart(image, 7, 1).x(), 2);
    EXPECT_EQ(inkStart(image, 7, 1).x(), inkStart(image, 0, 1).x());
    // nothing spills into the neighbouring cells
    EXPECT_FALSE(Shows(image, StatusGrid::cellRect(8, 1), Black));
    EXPECT_FALSE(Shows(image, StatusGrid::cellRect(1, 1), Black));
}

TEST_F(PaintedGrid, StoresRowsBeyondTheVisibleTenAndNoneBeyondTheTable)
{
    // The grid was set up for three devices, yet row 20, the last of the table, is still stored,
    // with the blanks around its text kept.
    grid->setRow(20, Row(" OK ", CellStyles::Failed));
    EXPECT_EQ(grid->cell(13, 20), Text(" OK "));
    EXPECT_EQ(grid->style(13, 20), CellStyles::Failed);
    grid->setRow(21, Row("x", CellStyles::Normal));
    grid->setRow(-1, Row("x", CellStyles::Normal));
    // Writes outside the table are dropped, and reading outside it, by row or by column, gives an
    // empty text.
    EXPECT_EQ(grid->cell(0, 21), Text());
    EXPECT_EQ(grid->cell(14, 20), Text());
    EXPECT_EQ(grid->cell(0, -1), Text());
}

// SetRow paints only what changed, once the event loop's pass ends; what
// the window shows then must be exactly what a full repaint would show.
TEST(IncrementalRepaint, ShowsWhatAFullRepaintWouldShow)
{
    StatusGrid grid;
    grid.setRowCount(StatusGrid::rowsFor(4));
    grid.setFont(PixelFont(16));
    grid.setMeasureFont(PixelFont(11));
    grid.resize(1500, 361);
    grid.show();
    // Lets the shown window do its first paint, so that there is a backing store to read.
    QApplication::processEvents();
    QBackingStore* store = grid.backingStore();
    ASSERT_NE(store, nullptr);

    // Reads what the window holds without causing a paint. The cast works only where the store
    // paints into a QImage; elsewhere the result is a null image, which the ASSERT in the loop
    // reports. The copy is needed because later paints change the store.
    auto shown = [&] {
        auto* image = dynamic_cast<QImage*>(store->paintDevice());
        return image ? image->copy(grid.rect()) : QImage();
    };
    // grab() has the whole widget paint itself anew, which gives the picture to compare with. Both
    // sides are brought to RGB32 because images of different formats do not compare equal.
    auto full = [&] { return grid.grab().toImage().convertToFormat(QImage::Format_RGB32); };

    GridRow first = Row("23,5 C\xB0", CellStyles::Normal);
    GridRow second;
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    // The steps build on each other and must run in this order: the lambdas hold first and second
    // by reference, so each changes the row as the step before left it. The fourth, for example,
    // undoes the failed style of the second and changes one text in the same call.
    const Step steps[] = {
        {"a row written", [&] { grid.setRow(1, first); }},
        {"the same texts, now failed", [&] {
             first.styles.fill(CellStyles::Failed);
             grid.setRow(1, first);
         }},
        {"one cell of another row", [&] {
             second.texts[4] = " OK ";
             grid.setRow(2, second);
         }},
        {"the failed row answers again", [&] {
             first.styles.fill(CellStyles::Normal);
             first.texts[13] = " OK ";
             grid.setRow(1, first);
         }},
        {"one value marked by an alarm", [&] {
             first.styles[2] = CellStyles::AlarmHigh;
             grid.setRow(1, first);
         }},
        {"a heading", [&] {
             GridRow headings;
             headings.texts[0] = "Eszk\xC3\xB6z";
             headings.styles.fill(CellStyles::Heading);
             grid.setRow(0, headings);
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        QApplication::processEvents();
        // Copied before full() renders the grid, so that a paint it might cause cannot hide a cell
        // that was missed.
        const QImage now = shown();
        ASSERT_FALSE(now.isNull());
        EXPECT_TRUE(now.convertToFormat(QImage::Format_RGB32) == full());
    }
}

// A text its cell cannot hold is cut where the room ends and ends in "…";
// one that fits is drawn whole.
TEST(CellText, ATextTooLongForItsRoomEndsInAnEllipsis)
{
    const QFontMetrics metrics(PixelFont(16));
    struct Case {
        const char* name;
        QString text;
        int room;
        bool cut;
    };
    // The limits come from the measured width, so they hold for whatever font is in use: a room of
    // exactly that width keeps the text, one pixel less cuts it.
    const Case cases[] = {
        {"fits", QStringLiteral("Szerver"), 100, false},
        {"exactly as wide as the room", QStringLiteral("Szerver"), metrics.horizontalAdvance(QStringLiteral("Szerver")),
         false},
        {"one pixel too wide", QStringLiteral("Szerver"),
         metrics.horizontalAdvance(QStringLiteral("Szerver")) - 1, true},
        {"a long name", QStringLiteral("Szerverterem-1"), 100, true},
        {"accented letters", QStringLiteral("Hőmérséklet a pincében"), 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString shown = ShownText(c.text, c.room, metrics);
        if (!c.cut) {
            EXPECT_EQ(shown, c.text);
            continue;
        }
        EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        // Without its last character, the ellipsis, the rest must be an unchanged beginning of the
        // text; the width check below counts the ellipsis too.
        EXPECT_TRUE(c.text.startsWith(shown.chopped(1))) << shown.toStdString();
        EXPECT_LE(metrics.horizontalAdvance(shown), c.room);
    }
}

// Two long names that begin alike look the same in a cut cell; a column
// dragged wide enough shows each whole, and the columns after it move along.
TEST_F(PaintedGrid, AWiderColumnShowsTheWholeText)
{
    GridRow first = Row("", CellStyles::Normal);
    first.texts[0] = "Szerverterem-1";
    first.texts[1] = "x";
    GridRow second = first;
    second.texts[0] = "Szerverterem-2";
    grid->setRow(1, first);
    grid->setRow(2, second);
    // Uses shownCellRect, which follows the grid's current widths, so the same lambda serves
    // before and after the column is widened.
    const auto cellImage = [&](const QImage& image, int column, int row) {
        return image.copy(grid->shownCellRect(column, row));
    };
    QImage image = render();
    // The names differ only in their last character, so equal pictures mean that both were cut
    // before it.
    EXPECT_EQ(cellImage(image, 0, 1), cellImage(image, 0, 2)) << "both cut to the same text";

    StatusGrid::ColumnWidths widths = StatusGrid::defaultWidths();
    widths[0] = 300;
    grid->setColumnWidths(widths);
    image = render();
    EXPECT_NE(cellImage(image, 0, 1), cellImage(image, 0, 2));
    EXPECT_EQ(grid->shownCellRect(0, 1).width(), 300);
    // The 300 pixels of column 0 plus one.
    EXPECT_EQ(grid->shownCellRect(1, 1).left(), 301);
    EXPECT_TRUE(Shows(image, grid->shownCellRect(1, 1), Black)) << "the next column's text moved along";
}

namespace {

// Counts the paint events of a widget and gathers the regions they paint.
class PaintCounter : public QObject {
public:
    int paints = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // Joins the regions of all paints, so the test can ask whether a cell was painted in
            // any of them.
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        // False lets the event go on to the widget, which still has to paint itself.
        return false;
    }
};

} // namespace

// The rows a poll tells in one pass of the event loop are painted together,
// in one paint of the grid when the pass ends, and only where they changed.
TEST(IncrementalRepaint, RowsChangedInOnePassArePaintedOnceTogether)
{
    StatusGrid grid;
    grid.setRowCount(StatusGrid::rowsFor(4));
    grid.resize(1500, 361);
    grid.show();
    QApplication::processEvents();
    PaintCounter counter;
    // Installed after the first paint, so that one is not counted, and on the viewport, since that
    // is the widget a scroll area paints its contents on.
    grid.viewport()->installEventFilter(&counter);

    for (int row = 1; row <= 4; ++row)
        grid.setRow(row, Row(" OK ", CellStyles::Normal));
    // setRow only asks for a repaint; the requests of all four rows are merged and carried out by
    // processEvents.
    EXPECT_EQ(counter.paints, 0) << "nothing is painted while the rows are being told";
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    for (int row = 1; row <= 4; ++row)
        for (int column = 0; column < GridColumns; ++column)
            EXPECT_TRUE(counter.painted.contains(grid.shownCellRect(column, row))) << row << ", " << column;
    EXPECT_FALSE(counter.painted.intersects(grid.shownCellRect(0, 5))) << "a row that did not change";

    // The same rows again change nothing and paint nothing.
    counter.paints = 0;
    // Texts and styles equal those already stored, so setRow must not ask for a repaint at all.
    for (int row = 1; row <= 4; ++row)
        grid.setRow(row, Row(" OK ", CellStyles::Normal));
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
}
