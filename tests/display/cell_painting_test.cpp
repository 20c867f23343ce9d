#include "display/cell_painter.h"
#include "display/string_grid.h"

#include <QApplication>
#include <QBackingStore>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <functional>

namespace {

const QColor Teal(0, 128, 128);
const QColor Silver(192, 192, 192);
const QColor Red(255, 0, 0);
const QColor White(255, 255, 255);
const QColor Black(0, 0, 0);

// A grid rendered offscreen the way the window paints it.
class PaintedGrid : public ::testing::Test {
protected:
    void SetUp() override
    {
        state.LoadedDeviceCount = 3;
        QFont gridFont("MS Sans Serif");
        gridFont.setPixelSize(16);
        windowFont = QFont("MS Sans Serif");
        windowFont.setPixelSize(11);
        grid = std::make_unique<StringGrid>(state);
        grid->setFont(gridFont);
        grid->SetMeasureFont(windowFont);
        grid->resize(1500, 361);
    }

    QImage Render()
    {
        QImage image(grid->size(), QImage::Format_RGB32);
        image.fill(Qt::magenta);
        grid->render(&image);
        return image;
    }

    // The colour filling a cell away from its text: its bottom-right corner.
    static QColor Background(const QImage& image, int column, int row)
    {
        const QRect r = StringGrid::CellRect(column, row);
        return image.pixelColor(r.right() - 1, r.bottom() - 1);
    }

    // Whether the cell shows any pixel of the given colour.
    static bool Shows(const QImage& image, int column, int row, const QColor& colour)
    {
        const QRect r = StringGrid::CellRect(column, row);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y) == colour)
                    return true;
        return false;
    }

    // The leftmost and topmost pixel of the cell that is not its background.
    static QPoint InkStart(const QImage& image, int column, int row)
    {
        const QRect r = StringGrid::CellRect(column, row);
        const QColor bg = Background(image, column, row);
        int left = r.right() + 1, top = r.bottom() + 1;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y) != bg) {
                    left = std::min(left, x);
                    top = std::min(top, y);
                }
        return {left - r.left(), top - r.top()};
    }

    MonitorState state;
    QFont windowFont;
    std::unique_ptr<StringGrid> grid;
};

} // namespace

TEST(CellColours, FollowTheRulesInOrder)
{
    struct Case {
        const char* name;
        int row;
        bool rowAnswered;
        bool captionUpdating;
        int loaded;
        QColor background, text;
    };
    const Case cases[] = {
        {"heading row", 0, true, false, 3, Teal, White},
        {"heading row of a failed table", 0, false, false, 3, Teal, White},
        {"heading row with no devices", 0, true, false, 0, Teal, White},
        {"answered device", 1, true, false, 3, White, Black},
        {"failed device", 2, false, false, 3, Silver, Red},
        {"failed device while the caption updates", 2, false, true, 3, White, Black},
        {"last loaded device", 3, false, false, 3, Silver, Red},
        {"row after the loaded devices", 4, true, false, 3, White, White},
        {"failed row after the loaded devices", 4, false, false, 3, White, White},
        {"no devices loaded", 1, true, false, 0, White, White},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorState state;
        state.LoadedDeviceCount = c.loaded;
        state.RowReplyOk[c.row] = c.rowAnswered;
        state.CaptionUpdating = c.captionUpdating;
        const CellColours colours = ChooseCellColours(state, c.row);
        EXPECT_EQ(colours.background, c.background);
        EXPECT_EQ(colours.text, c.text);
    }
}

TEST(CellText, OffsetIsAQuarterOfTheFreeSpaceNeverNegative)
{
    struct Case {
        const char* name;
        int column, cellWidth, measured, offset;
    };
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

TEST_F(PaintedGrid, AnsweredAndFailedRowsKeepTheirOwnColoursOnAFullRepaint)
{
    for (int column = 0; column < GridColumns; ++column) {
        grid->SetCell(column, 0, "Fej");
        grid->SetCell(column, 1, "jo");
        grid->SetCell(column, 2, "rossz");
        grid->SetCell(column, 4, "rejtett");
    }
    state.RowReplyOk[1] = true;
    state.RowReplyOk[2] = false;
    state.LastReplyOk = false;   // the last device handled failed: row 1 must not care

    const QImage image = Render();
    for (int column : {0, 6, 13}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(Background(image, column, 0), Teal);
        EXPECT_TRUE(Shows(image, column, 0, White));
        EXPECT_EQ(Background(image, column, 1), White);
        EXPECT_TRUE(Shows(image, column, 1, Black));
        EXPECT_EQ(Background(image, column, 2), Silver);
        EXPECT_TRUE(Shows(image, column, 2, Red));
        // a row after the loaded devices hides what it holds
        EXPECT_EQ(Background(image, column, 4), White);
        EXPECT_FALSE(Shows(image, column, 4, Black));
        EXPECT_FALSE(Shows(image, column, 4, Red));
    }
}

TEST_F(PaintedGrid, TextStartsFiveBelowTheTopAtTheEdgeOrAQuarterOfTheFreeSpace)
{
    const Text text = "Szerver";
    grid->SetCell(0, 1, text);
    grid->SetCell(5, 1, text);
    const QImage image = Render();
    const int measured = QFontMetrics(windowFont).horizontalAdvance(QString::fromUtf8(text));
    const int expectedOffset = (100 - measured) / 4;
    ASSERT_GT(expectedOffset, 5);

    const QPoint first = InkStart(image, 0, 1);
    const QPoint other = InkStart(image, 5, 1);
    // Glyphs carry a pixel or two of side bearing and internal leading.
    EXPECT_LE(first.x(), 2);
    EXPECT_NEAR(other.x() - first.x(), expectedOffset, 1);
    EXPECT_GE(first.y(), 5);
    EXPECT_LE(first.y(), 10);
    EXPECT_EQ(first.y(), other.y());
}

TEST_F(PaintedGrid, TextWiderThanItsCellStartsAtTheEdgeAndIsCutThere)
{
    const Text wide = "WWWWWWWWWWWWWWWWWWWWWWWWWWWW";
    grid->SetCell(0, 1, wide);
    grid->SetCell(7, 1, wide);
    const QImage image = Render();
    EXPECT_LE(InkStart(image, 7, 1).x(), 2);
    EXPECT_EQ(InkStart(image, 7, 1).x(), InkStart(image, 0, 1).x());
    // nothing spills into the neighbouring cells
    EXPECT_FALSE(Shows(image, 8, 1, Black));
    EXPECT_FALSE(Shows(image, 1, 1, Black));
}

TEST_F(PaintedGrid, StoresRowsBeyondTheVisibleTen)
{
    grid->SetCell(13, 20, " OK ");
    EXPECT_EQ(grid->Cell(13, 20), Text(" OK "));
    grid->SetCell(14, 1, "x");
    grid->SetCell(0, 21, "x");
    EXPECT_EQ(grid->Cell(14, 1), Text());
    EXPECT_EQ(grid->Cell(0, 21), Text());
}

// RepaintNow paints only what changed; what the window shows must still be
// exactly what a full repaint would show.
TEST(IncrementalRepaint, ShowsWhatAFullRepaintWouldShow)
{
    MonitorState state;
    state.LoadedDeviceCount = 4;
    StringGrid grid(state);
    QFont font("MS Sans Serif");
    font.setPixelSize(16);
    grid.setFont(font);
    grid.resize(1500, 361);
    grid.show();
    QApplication::processEvents();
    QBackingStore* store = grid.backingStore();
    ASSERT_NE(store, nullptr);

    auto shown = [&] {
        auto* image = dynamic_cast<QImage*>(store->paintDevice());
        return image ? image->copy(grid.rect()) : QImage();
    };
    auto full = [&] { return grid.grab().toImage().convertToFormat(QImage::Format_RGB32); };

    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"a row written", [&] { for (int c = 0; c < GridColumns; ++c) grid.SetCell(c, 1, "23,5 C\xB0"); }},
        {"the same texts, now failed", [&] { state.RowReplyOk[1] = false; }},
        {"one cell of another row", [&] { grid.SetCell(4, 2, " OK "); }},
        {"the failed row answers again", [&] {
             state.RowReplyOk[1] = true;
             grid.SetCell(13, 1, " OK ");
         }},
        {"a heading", [&] { grid.SetCell(0, 0, "Eszk\xC3\xB6z"); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        grid.RepaintNow();
        const QImage now = shown();
        ASSERT_FALSE(now.isNull());
        EXPECT_TRUE(now.convertToFormat(QImage::Format_RGB32) == full());
    }
}
